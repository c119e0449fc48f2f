// What the Title Editor does to its record, without its window: the record it edits and where
// it came from, the list mode, the current track, changes pending, the four track commands
// and the moves through the database. The window shows this state and forwards the user's
// edits; tests drive it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/CdAudioDevice.h"
#include "titledb/DiscRecord.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

// The questions and messages of the editor; the window shows boxes, tests answer.
struct EditorPrompts {
    // "Do you wish to save changes to this CD?": true for Yes.
    std::function<bool()> askSaveChanges;
    // "Are you sure you wish to delete this CD? ...": true for Yes.
    std::function<bool()> askDelete;
    // A failure the user must know of (a write that did not happen).
    std::function<void(const std::string& text)> error;
};

enum class ListMode { kSelectTracks, kEditTrack };

// ChangeTrack(0..3).
enum class TrackCommand { kInsert = 0, kDelete = 1, kStart = 2, kNormal = 3 };

// The option boxes of the disc's play mode, YCDMode(0..5); 5 is Cyclic.
constexpr int kCyclicBox = 5;

class EditorModel {
  public:
    // reloadPending is called when the record of the disc in the drive has been written.
    EditorModel(CdAudioDevice& device, TitleDatabase& database, EditorPrompts prompts,
                std::function<void()> reloadPending);

    const DiscRecord& Record() const { return record_; }
    std::int32_t RecordNo() const { return recordNo_; }
    bool ChangesPending() const { return changesPending_; }
    ListMode Mode() const { return mode_; }
    // The line of the current track, from 0; -1 when the list is empty.
    int CurrentLine() const { return currentLine_; }
    int CurrentTrack() const { return currentLine_ + 1; }
    int TrackCount() const { return record_.SafeTrackCount(); }
    bool Compiled() const { return record_.CDType != 0; }
    // The four track commands act on the disc in the drive only, in Edit Track mode.
    bool TrackCommandsAvailable();

    // The list line of track n: "04. Title (Artist) [03:25]".
    std::string FormatTrackLine(int n) const;
    int SelectedCount() const;
    std::int64_t SelectedLength() const;

    // --- Loading ---------------------------------------------------------------------------
    // The disc in the drive: its record, a fresh one, or with no disc the first record.
    void EditCurrentCD();
    // Shows the record anew: Select Tracks mode, the first line current, nothing pending.
    void ShowEditRecord();
    // The record a Find chose, or the one shown before when nothing was chosen.
    void LoadRecord(std::int32_t recordNo);

    // --- Edits by the user (each marks changes pending) -------------------------------------
    void EditDiscTitle(std::string_view text);
    // The artist box: the disc's artist for an Album, the current track's for a Compiled disc.
    void EditArtist(std::string_view text);
    void EditTrackTitle(std::string_view text);
    void SetCompiled(bool compiled);
    void ClickPlayMode(int box);  // YCDMode(box), 0..5
    void ClickStartMode(int mode);
    void StartRoller(int arrow);  // 0 up, 1 down
    void SetListMode(ListMode mode);
    // Edit Track mode: the line the user moved to.
    void SetCurrentLine(int line);
    // Select Tracks mode: the marks of all lines, stored as the selection.
    void SetSelection(const std::vector<bool>& marks);
    // Enter in a track box: on to the next track unless the current one is the last.
    bool AdvanceTrack();
    void RunTrackCommand(TrackCommand command);
    // Texts found for the disc elsewhere, all at once: the disc's title and artist, whether it
    // is Compiled, and the title and artist of each track (from track 1; empty texts stay).
    void FillTexts(std::string_view title, std::string_view artist, bool compiled,
                   const std::vector<std::string>& trackTitles,
                   const std::vector<std::string>& trackArtists);

    // --- Apply, Cancel and the save question ------------------------------------------------
    // True when the record was written.
    bool Apply();
    void Cancel();
    // Offers to save pending changes; false when the user said Yes and the write failed, so
    // the caller keeps the record on view instead of dropping the edits.
    bool AskSaveChanges();

    // --- Select CD --------------------------------------------------------------------------
    void Next();
    void Previous();
    void Current();
    void Latest();
    void Delete();

  private:
    bool Write();
    bool ShowReadRecord(std::optional<DiscRecord> read);
    void FreshRecord(std::int32_t length, std::int32_t recordNo);
    void Failed(const std::string& text);
    std::optional<DiscRecord> Read(std::int32_t n);
    void Insert(int n, std::int32_t position);
    void DeleteTrack(int n);
    void MoveStart(int n, std::int32_t position);
    void Normal();

    CdAudioDevice& device_;
    TitleDatabase& database_;
    EditorPrompts prompts_;
    std::function<void()> reloadPending_;
    DiscRecord record_;
    std::int32_t recordNo_ = 2;
    bool changesPending_ = false;
    ListMode mode_ = ListMode::kSelectTracks;
    int currentLine_ = -1;
};

}  // namespace tavr
