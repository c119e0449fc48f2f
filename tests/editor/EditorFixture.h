// A database in a directory of its own, the scripted drive with a disc in it, and an editor
// model over both whose questions are answered from a script.
#pragma once

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Text.h"
#include "editor/EditorModel.h"
#include "playback/testing/ScriptedDrive.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

// A record for a disc of tracks with the given lengths, laid end to end from 2001 ms.
inline DiscRecord DiscOf(const std::vector<std::int32_t>& lengths, const std::string& title = "") {
    const ScriptedDisc disc = ScriptedDisc::FromLengths(lengths);
    DiscRecord record;
    record.DiscLength = disc.length;
    record.TrackCount = static_cast<std::int32_t>(lengths.size());
    record.StartTrack = 1;
    for (int k = 1; k <= record.TrackCount; ++k) {
        record.SetTrackStart(k, disc.TrackStart(k));
        record.SetTrackLength(k, lengths[static_cast<std::size_t>(k - 1)]);
        record.SetTrackTitle(k, "Track " + std::to_string(k));
    }
    record.SetTrackStart(record.TrackCount + 1, disc.End());
    record.CDTitle = title;
    return record;
}

class EditorFixture : public ::testing::Test {
  protected:
    EditorFixture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavr-editor-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        database_ = std::make_unique<TitleDatabase>(dir_ / "TAVR.DAT");
        Reset();
    }
    ~EditorFixture() override {
        model_.reset();
        database_.reset();
        std::filesystem::remove_all(dir_);
    }

    // A new model, as a newly opened window has.
    void Reset() {
        model_ = std::make_unique<EditorModel>(
            drive_, *database_,
            EditorPrompts{
                [this] {
                    asked_.push_back("save");
                    return Answer();
                },
                [this] {
                    asked_.push_back("delete");
                    return Answer();
                },
                [this](const std::string& text) { errors_.push_back(text); },
            },
            [this] { ++reloads_; });
    }

    bool Answer() {
        if (answers_.empty()) return false;
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }

    // Records 2, 3, ... in this order; an empty record stands as zeros, as on disk.
    void Store(const std::vector<DiscRecord>& records) {
        for (const DiscRecord& record : records) {
            if (record.DiscLength > 0) {
                database_->AppendDiscs(std::span<const DiscRecord>(&record, 1));
            } else {
                std::ofstream(dir_ / "TAVR.DAT", std::ios::binary | std::ios::app)
                    << std::string(kRecordLength, '\0');
            }
        }
    }

    void Insert(const std::vector<std::int32_t>& lengths) {
        drive_.InsertDisc(ScriptedDisc::FromLengths(lengths));
    }

    // The drive's head at a disc position, as a seek leaves it.
    void SeekTo(std::int32_t position) {
        drive_.SetTo(position);
        drive_.SetCommand("seek");
    }

    // Record n as stored, its disc texts without their padding.
    DiscRecord Stored(std::int32_t n) const {
        DiscRecord record = database_->ReadRecord(n).value_or(DiscRecord{});
        record.CDTitle = TrimText(record.CDTitle);
        record.CDArtist = TrimText(record.CDArtist);
        return record;
    }

    EditorModel& model() { return *model_; }

    std::filesystem::path dir_;
    ScriptedDrive drive_;
    std::unique_ptr<TitleDatabase> database_;
    std::unique_ptr<EditorModel> model_;
    std::deque<bool> answers_;
    std::vector<std::string> asked_;
    std::vector<std::string> errors_;
    int reloads_ = 0;
};

}  // namespace tavr
