// The manager's rules over one record, free of windows and files: what a list entry reads,
// which records a valid database holds, what More Info shows, how an export is written and
// what the questions say.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "titledb/DiscRecord.h"

namespace tavr::manager {

// The title, and " (artist)" for an album whose artist is not empty.
std::string EntryText(std::string_view title, std::string_view artist, std::int16_t cdType);

// Record 1 may not carry a play count; a disc record's type, track count and first track
// must be in range.
bool ValidFirstRecord(const DiscRecord& record);
bool ValidDiscRecord(const DiscRecord& record);
// The same checks on what a list reads of a record.
bool ValidFirstRecord(const DiscSummary& record);
bool ValidDiscRecord(const DiscSummary& record);

struct MoreInfoTexts {
    std::string title, artist, playMode, startTrack;
    std::vector<std::string> tracks;
};
MoreInfoTexts MoreInfo(const DiscRecord& record);

enum class ExportFormat { kCommaSeparated, kTabulated };
struct ExportOptions {
    ExportFormat format = ExportFormat::kCommaSeparated;
    bool tracks = true;
    bool artists = true;
};
// The lines of one disc, each ended by CR LF, UTF-8.
std::string ExportDisc(const DiscRecord& record, const ExportOptions& options);

enum class QuestionMode { kOverwrite = 1, kDelete = 2 };
std::string QuestionCaption(QuestionMode mode);
std::string QuestionComment(QuestionMode mode, std::string_view title);
// "Are you sure you wish to copy the selected CDs from left to right?"
std::string CopyQuestion(int from);

}  // namespace tavr::manager
