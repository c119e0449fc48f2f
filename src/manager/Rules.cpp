/*
 * Turns one disc record into what the manager shows, checks and writes: list entries, validity
 * checks, More Info texts, export lines and question texts. The helpers in the unnamed namespace
 * are shared by these, so the album test, the 40-track clamp and the parenthesised artist behave
 * alike everywhere. Type 0 records get the disc's artist, and type -1 records get an artist per
 * track.
 */
#include "manager/Rules.h"

#include <algorithm>

#include "common/Text.h"
#include "manager/Texts.h"

namespace tavr::manager {

namespace {

bool IsAlbum(const DiscRecord& record) {
    return record.CDType == 0;
}

std::string Parenthesised(const std::string& text) {
    return text.empty() ? std::string() : " (" + text + ")";
}

// Doubles each embedded quote for comma-separated output: a"b becomes "a""b" once the surrounding
// quotes are added.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The tracks whose texts a record holds: up to 40, as the database file allows, though the
// player plays at most 39 (the 40th slot of the lengths holds the play count).
int ListedTracks(const DiscRecord& record) {
    // Clamps a bad count from the file so the loops stay within the slots: -3 lists no tracks and
    // 55 lists 40.
    return std::clamp<std::int32_t>(record.TrackCount, 0, 40);
}

bool ValidDiscFields(std::int16_t cdType, std::int32_t trackCount, std::int32_t firstStart,
                     std::int32_t firstLength) {
    // Both record overloads feed this one test, so a list summary and a full record are judged by
    // the same ranges.
    return cdType >= -1 && cdType <= 1 && trackCount >= 0 && trackCount <= 40 && firstStart >= 0 &&
           firstLength >= 0;
}

}  // namespace

std::string EntryText(std::string_view title, std::string_view artist, std::int16_t cdType) {
    std::string text = TrimText(title);
    // Only type 0 gets the artist, and Parenthesised adds nothing for an empty one, so no bare "
    // ()" appears.
    if (cdType == 0) text += Parenthesised(TrimText(artist));
    return text;
}

bool ValidFirstRecord(const DiscRecord& record) {
    return record.PlayCount() == 0;
}

bool ValidDiscRecord(const DiscRecord& record) {
    return ValidDiscFields(record.CDType, record.TrackCount, record.TrackStart(1),
                           record.TrackLength(1));
}

bool ValidFirstRecord(const DiscSummary& record) {
    return record.PlayCount == 0;
}

bool ValidDiscRecord(const DiscSummary& record) {
    return ValidDiscFields(record.CDType, record.TrackCount, record.FirstTrackStart,
                           record.FirstTrackLength);
}

MoreInfoTexts MoreInfo(const DiscRecord& record) {
    MoreInfoTexts info;
    info.title = TrimText(record.CDTitle);
    if (IsAlbum(record)) info.artist = TrimText(record.CDArtist);
    for (int k = 1; k <= ListedTracks(record); ++k) {
        std::string line = TwoDigits(k) + ". " + record.TrackTitle(k);
        if (record.CDType == -1) line += Parenthesised(record.TrackArtist(k));
        info.tracks.push_back(std::move(line));
    }
    // The modes in the order of their numbers; Cyclic means nothing to the random ones.
    struct ModeText {
        const char* name;
        bool cyclic;
    };
    static constexpr ModeText kModes[] = {{"Single", true},
                                          {"All In Order", true},
                                          {"All Random", false},
                                          {"Selected In Order", true},
                                          {"Selected Random", false}};
    // A PlayMode outside 0..4 leaves playMode empty instead of indexing past kModes; Cyclic is
    // added only for the three in-order modes with a nonzero PlayCycle.
    if (record.PlayMode >= 0 && record.PlayMode <= 4) {
        const ModeText& mode = kModes[record.PlayMode];
        info.playMode = mode.name;
        if (mode.cyclic && record.PlayCycle != 0) info.playMode += ", Cyclic";
    }
    // Any StartMode but 0 reads Last Played Track; StartTrack is shown only for 0.
    info.startTrack = record.StartMode == 0 ? "Always Track " + TwoDigits(record.StartTrack)
                                            : "Last Played Track";
    return info;
}

std::string ExportDisc(const DiscRecord& record, const ExportOptions& options) {
    const std::string title = TrimText(record.CDTitle);
    const std::string artist = TrimText(record.CDArtist);
    std::string out;
    if (options.format == ExportFormat::kTabulated) {
        // Empty titles get placeholders here, while the comma-separated form below writes them as
        // empty quoted fields. A blank line ends each disc only when tracks are listed.
        out = title.empty() ? "<untitled cd>" : title;
        if (options.artists && IsAlbum(record)) out += Parenthesised(artist);
        out += "\r\n";
        if (options.tracks) {
            for (int k = 1; k <= ListedTracks(record); ++k) {
                const std::string track = record.TrackTitle(k);
                out += "   " + TwoDigits(k) + ". " + (track.empty() ? "<untitled track>" : track);
                if (options.artists && record.CDType == -1)
                    out += Parenthesised(record.TrackArtist(k));
                out += "\r\n";
            }
            out += "\r\n";
        }
        return out;
    }
    out = Quoted(title);
    // The artist column is written whenever artists are asked for, and it is empty for a
    // non-album; each track's column holds its own artist for type -1 and the disc's trimmed
    // artist otherwise.
    if (options.artists) out += "," + Quoted(IsAlbum(record) ? artist : std::string());
    if (options.tracks) {
        for (int k = 1; k <= ListedTracks(record); ++k) {
            out += "," + Quoted(record.TrackTitle(k));
            if (options.artists)
                out += "," + Quoted(record.CDType == -1 ? record.TrackArtist(k) : artist);
        }
    }
    return out + "\r\n";
}

std::string QuestionCaption(QuestionMode mode) {
    // Any mode other than kOverwrite gets the delete caption.
    return mode == QuestionMode::kOverwrite ? kOverwriteCaption : kDeleteCaption;
}

std::string QuestionComment(QuestionMode mode, std::string_view title) {
    const std::string quoted = "\"" + TrimText(title) + "\"";
    if (mode == QuestionMode::kDelete)
        return "Are you sure that you wish to delete the CD " + quoted + "?";
    return "There is already a copy of " + quoted +
           " in the destination database. It is recommended that you only overwrite this if "
           "the entry in the destination database is not correct, as the preferences of the CD "
           "will be lost.\n\nDo you wish to copy the CD anyway?";
}

std::string CopyQuestion(int from) {
    const char* side[] = {"left", "right"};
    // from must be 0 or 1: it indexes side directly, and 1 - from names the other browser.
    return std::string("Are you sure you wish to copy the selected CDs from ") + side[from] +
           " to " + side[1 - from] + "?";
}

}  // namespace tavr::manager
