/*
 * Checks decoded disc records field by field and collects every problem instead of stopping at the
 * first. Each problem is a readable "Field is value, not wanted" line, and an empty list means the
 * record passes.
 */
#include "tavrdb/RecordCheck.h"

namespace tavr {

namespace {

// Adds one message only when ok is false; a PlayMode of 7 adds "PlayMode is 7, not 0 to 4".
void Expect(std::vector<std::string>& problems, bool ok, const std::string& field,
            std::int64_t value, const std::string& wanted) {
    if (!ok) problems.push_back(field + " is " + std::to_string(value) + ", not " + wanted);
}

}  // namespace

std::vector<std::string> ReservedRecordProblems(const DiscRecord& r) {
    std::vector<std::string> problems;
    Expect(problems, r.DiscLength == 0, "DiscLength", r.DiscLength, "0");
    // The play count is reported under the label TrackLengths(40).
    Expect(problems, r.PlayCount() == 0, "TrackLengths(40)", r.PlayCount(), "0");
    return problems;
}

std::vector<std::string> DiscRecordProblems(const DiscRecord& r) {
    std::vector<std::string> problems;
    Expect(problems, r.TrackCount >= 0 && r.TrackCount <= kMaxTracks, "TrackCount", r.TrackCount,
           "0 to 39");
    Expect(problems, r.PlayMode >= 0 && r.PlayMode <= 4, "PlayMode", r.PlayMode, "0 to 4");
    Expect(problems, r.StartMode == 0 || r.StartMode == 1, "StartMode", r.StartMode, "0 or 1");
    // Only the first track's start and length are checked; the other array elements are not looked
    // at.
    Expect(problems, r.TrackStart(1) >= 0, "TrackStarts(1)", r.TrackStart(1), "0 or more");
    Expect(problems, r.TrackLength(1) >= 0, "TrackLengths(1)", r.TrackLength(1), "0 or more");
    Expect(problems, r.CDType >= -1 && r.CDType <= 1, "CDType", r.CDType, "-1, 0 or 1");
    return problems;
}

}  // namespace tavr
