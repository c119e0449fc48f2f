/*
 * Keeps one disc record being edited, with its record number, the list mode, the current line and
 * a flag for unsaved changes. The edit methods change fields of the record and raise the flag; the
 * track commands rebuild or rearrange track slots from the drive's positions, and only while the
 * drive holds this record's disc. Apply writes, Cancel reads the stored record again, and every
 * navigation command first goes through AskSaveChanges, then loads a record or falls back to the
 * disc in the drive. Database errors never escape: they are passed to the error prompt, and a read
 * that fails yields an empty record.
 */
#include "editor/EditorModel.h"

#include <algorithm>
#include <limits>

#include "common/Text.h"

namespace tavr {

namespace {

// What a 40-character field keeps of a box's text: line breaks (pasted ones) become blanks,
// and the text is cut after 40 characters.
std::string FieldText(std::string_view text) {
    std::string out;
    int characters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Characters are counted by UTF-8 lead bytes (any byte not of the form 10xxxxxx); the loop
        // stops at the 41st lead byte, so the continuation bytes of the 40th character are kept.
        if ((byte & 0xC0) != 0x80 && ++characters > kTextLength) break;
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    return out;
}

bool RandomMode(std::int16_t playMode) {
    // The play modes ClickPlayMode treats as random, which always cycle.
    return playMode == 2 || playMode == 4;
}

std::int32_t Clamp32(std::int64_t value) {
    // Saturates instead of wrapping: 3000000000 becomes 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The per-track entries of one slot, which the track commands move together. Slot 40 of
// TrackLengths is the play count and never moves.
void CopySlot(DiscRecord& record, int to, int from) {
    record.SetTrackStart(to, record.TrackStart(from));
    // Slot 40 of the lengths is never written, and a copy from slot 40 sets a length of 0.
    if (to <= kMaxTracks)
        record.SetTrackLength(to, from <= kMaxTracks ? record.TrackLength(from) : 0);
    record.SetTrackTitle(to, record.TrackTitle(from));
    record.SetTrackArtist(to, record.TrackArtist(from));
    record.SetSelected(to, record.Selected(from));
}

void EmptySlot(DiscRecord& record, int k) {
    record.SetTrackStart(k, 0);
    // As in CopySlot, the length at slot 40 is left alone.
    if (k <= kMaxTracks) record.SetTrackLength(k, 0);
    record.SetTrackTitle(k, "");
    record.SetTrackArtist(k, "");
    record.SetSelected(k, false);
}

}  // namespace

EditorModel::EditorModel(CdAudioDevice& device, TitleDatabase& database, EditorPrompts prompts,
                         std::function<void()> reloadPending)
    : device_(device),
      database_(database),
      prompts_(std::move(prompts)),
      reloadPending_(std::move(reloadPending)) {}

void EditorModel::Failed(const std::string& text) {
    // Without an error prompt the failure passes silently.
    if (prompts_.error) prompts_.error(text);
}

bool EditorModel::TrackCommandsAvailable() {
    // The commands read positions from the drive, so they need the record's disc length to match
    // the drive's, and an edit-track list.
    return mode_ == ListMode::kEditTrack && record_.DiscLength > 0 &&
           record_.DiscLength == device_.Length();
}

std::string EditorModel::FormatTrackLine(int n) const {
    std::string line = TwoDigits(n) + ". " + record_.TrackTitle(n);
    const std::string artist = record_.TrackArtist(n);
    // Only a compiled record (CDType -1) shows a track's artist; a negative length is shown as 0.
    if (record_.CDType == -1 && !artist.empty()) line += " (" + artist + ")";
    return line + " [" + FormatMinSec(std::max(record_.TrackLength(n), 0)) + "]";
}

int EditorModel::SelectedCount() const {
    int count = 0;
    for (int k = 1; k <= TrackCount(); ++k)
        count += record_.Selected(k) ? 1 : 0;
    return count;
}

// Summed in 64 bits, so many long int32 lengths cannot overflow.
std::int64_t EditorModel::SelectedLength() const {
    std::int64_t total = 0;
    for (int k = 1; k <= TrackCount(); ++k)
        if (record_.Selected(k)) total += record_.TrackLength(k);
    return total;
}

// --- Loading ----------------------------------------------------------------------------------

std::optional<DiscRecord> EditorModel::Read(std::int32_t n) {
    try {
        return database_.ReadRecord(n);
    } catch (const DatabaseError& error) {
        // The caller sees nullopt and chooses its own fallback.
        Failed(error.what());
        return std::nullopt;
    }
}

void EditorModel::FreshRecord(std::int32_t length, std::int32_t recordNo) {
    // Nothing of the record shown before survives: bookmarks, play count and the slots above
    // the last track start empty.
    record_ = DiscRecord{};
    recordNo_ = recordNo;
    const std::int32_t tracks = device_.Tracks();
    // A negative count from the drive gives 0 tracks; more than 39 are cut to 39.
    const int count = std::clamp(tracks, 0, kMaxTracks);
    record_.TrackCount = count;
    record_.DiscLength = length;
    record_.StartTrack = 1;
    record_.StartMode = 1;
    record_.PlayCycle = -1;
    record_.CDType = 0;
    for (int k = 1; k <= count; ++k) {
        // The track must be selected on the device before its length and position are read.
        device_.SetTrack(static_cast<std::int16_t>(k));
        record_.SetTrackLength(k, device_.TrackLength());
        record_.SetTrackStart(k, device_.TrackPosition());
    }
    const std::int32_t end = Clamp32(std::int64_t{length} + record_.TrackStart(1));
    // A record holds 39 tracks: the 39th of a longer disc runs on to the end of the disc.
    if (tracks > kMaxTracks)
        record_.SetTrackLength(kMaxTracks, std::max(end - record_.TrackStart(kMaxTracks), 0));
    // The slot after the last track holds the disc's end, so track k runs from start(k) to
    // start(k+1); with 12 tracks, slot 13 holds the end.
    record_.SetTrackStart(count + 1, end);
}

void EditorModel::EditCurrentCD() {
    const std::int32_t length = device_.Length();
    // Not found with record number 0 is used only when the drive reports no length.
    TitleDatabase::FindResult found{false, 0, {}};
    if (length > 0) {
        try {
            found = database_.FindDisc(length);
        } catch (const DatabaseError& error) {
            Failed(error.what());
            // After a failed search, the fresh record is numbered one past the database's count,
            // that is, at least 2.
            found = {false, std::max(database_.RecordCount(), 1) + 1, {}};
        }
    }
    if (found.found) {
        record_ = std::move(found.record);
        recordNo_ = found.recordNo;
    } else if (length <= 0) {
        record_ = Read(2).value_or(DiscRecord{});
        // With no disc, record 2, the first after the reserved record 1, is shown; a failed read
        // shows an empty record.
        recordNo_ = 2;
    } else {
        FreshRecord(length, found.recordNo);
    }
    ShowEditRecord();
}

void EditorModel::ShowEditRecord() {
    // What is shown is what will be stored: trimmed texts, at most 39 tracks.
    record_.TrackCount = record_.SafeTrackCount();
    record_.CDTitle = TrimText(record_.CDTitle);
    record_.CDArtist = TrimText(record_.CDArtist);
    for (int k = 1; k <= kMaxTracks + 1; ++k) {
        record_.SetTrackTitle(k, record_.TrackTitle(k));
        record_.SetTrackArtist(k, record_.TrackArtist(k));
    }
    mode_ = ListMode::kSelectTracks;
    // Line -1 means there is no current track.
    currentLine_ = TrackCount() > 0 ? 0 : -1;
    // A record just loaded counts as unchanged.
    changesPending_ = false;
}

bool EditorModel::ShowReadRecord(std::optional<DiscRecord> read) {
    // On rejection the model is left as it was, so the caller can fall back to the drive's disc.
    if (!read || read->DiscLength <= 0) return false;
    record_ = std::move(*read);
    ShowEditRecord();
    return true;
}

void EditorModel::LoadRecord(std::int32_t recordNo) {
    recordNo_ = recordNo;
    // A failed read still keeps recordNo_, so a later save goes by that number.
    record_ = Read(recordNo).value_or(DiscRecord{});
    ShowEditRecord();
}

// --- Edits ------------------------------------------------------------------------------------

void EditorModel::EditDiscTitle(std::string_view text) {
    record_.CDTitle = FieldText(text);
    changesPending_ = true;
}

void EditorModel::EditArtist(std::string_view text) {
    if (Compiled()) {
        // A compiled record's artist box edits the current track's artist; any other record's
        // edits the disc's.
        if (currentLine_ >= 0) record_.SetTrackArtist(CurrentTrack(), FieldText(text));
    } else {
        record_.CDArtist = FieldText(text);
    }
    changesPending_ = true;
}

void EditorModel::EditTrackTitle(std::string_view text) {
    if (mode_ != ListMode::kEditTrack || currentLine_ < 0) return;
    record_.SetTrackTitle(CurrentTrack(), FieldText(text));
    changesPending_ = true;
}

void EditorModel::FillTexts(std::string_view title, std::string_view artist, bool compiled,
                            const std::vector<std::string>& trackTitles,
                            const std::vector<std::string>& trackArtists) {
    // Empty texts leave what is there, but the compiled flag is always set.
    if (!title.empty()) record_.CDTitle = FieldText(title);
    if (!artist.empty()) record_.CDArtist = FieldText(artist);
    record_.CDType = compiled ? -1 : 0;
    const int count = TrackCount();
    for (int k = 1; k <= count; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        // Element 0 holds track 1; a short vector leaves the later tracks as they were.
        if (i < trackTitles.size() && !trackTitles[i].empty())
            record_.SetTrackTitle(k, FieldText(trackTitles[i]));
        if (compiled && i < trackArtists.size() && !trackArtists[i].empty())
            record_.SetTrackArtist(k, FieldText(trackArtists[i]));
    }
    changesPending_ = true;
}

void EditorModel::SetCompiled(bool compiled) {
    record_.CDType = compiled ? -1 : 0;
    changesPending_ = true;
}

void EditorModel::ClickPlayMode(int box) {
    if (box < 0 || box > kCyclicBox) return;
    if (box == kCyclicBox) {
        // The random modes always cycle. Otherwise any stored non-zero value counts as on, and
        // on turns off: a bitwise Not would turn a stored 1 into -2, on for ever.
        record_.PlayCycle = RandomMode(record_.PlayMode) || record_.PlayCycle == 0 ? -1 : 0;
    } else {
        // Boxes below kCyclicBox are play modes; choosing a random one turns cycling on.
        record_.PlayMode = static_cast<std::int16_t>(box);
        if (RandomMode(record_.PlayMode)) record_.PlayCycle = -1;
    }
    changesPending_ = true;
}

void EditorModel::ClickStartMode(int mode) {
    // Any mode other than 0 is stored as 1.
    record_.StartMode = static_cast<std::int16_t>(mode == 0 ? 0 : 1);
    changesPending_ = true;
}

void EditorModel::StartRoller(int arrow) {
    // Arrow 0 counts up to the track count and arrow 1 down to 1; at a limit nothing changes and
    // the flag stays as it was.
    if (arrow == 0 && record_.StartTrack < record_.TrackCount) {
        ++record_.StartTrack;
        changesPending_ = true;
    } else if (arrow == 1 && record_.StartTrack > 1) {
        --record_.StartTrack;
        changesPending_ = true;
    }
}

void EditorModel::SetListMode(ListMode mode) {
    mode_ = mode;
    // Entering edit mode gives the first track as current when there is none.
    if (mode == ListMode::kEditTrack && currentLine_ < 0 && TrackCount() > 0) currentLine_ = 0;
}

void EditorModel::SetCurrentLine(int line) {
    // Lines out of range are ignored and keep the current line.
    if (line >= 0 && line < TrackCount()) currentLine_ = line;
}

void EditorModel::SetSelection(const std::vector<bool>& marks) {
    if (mode_ != ListMode::kSelectTracks) return;
    for (int k = 1; k <= TrackCount(); ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        // Element 0 marks track 1; tracks beyond the vector are unselected.
        record_.SetSelected(k, i < marks.size() && marks[i]);
    }
    changesPending_ = true;
}

bool EditorModel::AdvanceTrack() {
    // False at the last track or when there is no current track.
    if (currentLine_ < 0 || currentLine_ + 1 >= TrackCount()) return false;
    ++currentLine_;
    return true;
}

// --- Track commands ---------------------------------------------------------------------------

void EditorModel::Insert(int n, std::int32_t p) {
    if (record_.TrackCount >= kMaxTracks) return;
    // Slots n..39 move up one, working from the top down so that each slot is copied before it is
    // overwritten; slot 40's old contents are lost, and slot n+1 starts as a copy of slot n.
    for (int k = kMaxTracks + 1; k >= n + 1; --k)
        CopySlot(record_, k, k - 1);
    const std::int64_t start = record_.TrackStart(n);
    // After the shift, slot n+2 holds the start of the old track n+1.
    const std::int64_t next = record_.TrackStart(n + 2);
    // With p strictly inside track n the track is split: start 1000, next 5000 and p 3000 give two
    // tracks of 2000 each.
    if (start < p && p < next) {
        record_.SetTrackStart(n + 1, p);
        record_.SetTrackLength(n + 1, Clamp32(next - p));
        record_.SetTrackLength(n, Clamp32(p - start));
    } else {
        // Otherwise track n shrinks to zero length, and its copy in slot n+1 keeps the whole
        // track.
        record_.SetTrackLength(n, 0);
    }
    ++record_.TrackCount;
}

void EditorModel::DeleteTrack(int n) {
    // The last remaining track cannot be deleted.
    if (record_.TrackCount <= 1) return;
    // Track 1 merges into track 2, which takes its start; any other track gives its length to the
    // track before it.
    if (n == 1) {
        record_.SetTrackLength(
            2, Clamp32(std::int64_t{record_.TrackLength(1)} + record_.TrackLength(2)));
        record_.SetTrackStart(2, record_.TrackStart(1));
    } else {
        record_.SetTrackLength(
            n - 1, Clamp32(std::int64_t{record_.TrackLength(n - 1)} + record_.TrackLength(n)));
    }
    for (int k = n; k <= kMaxTracks; ++k)
        CopySlot(record_, k, k + 1);
    // The shift leaves slot 40 a duplicate of the slot below it, so it is cleared.
    EmptySlot(record_, kMaxTracks + 1);
    --record_.TrackCount;
    // The merged track is the current one.
    currentLine_ = n == 1 ? 0 : n - 2;
}

void EditorModel::MoveStart(int n, std::int32_t p) {
    // Track 1's start cannot move; p must fall strictly inside track n, or nothing changes.
    if (n <= 1) return;
    const std::int32_t start = record_.TrackStart(n);
    const std::int32_t next = record_.TrackStart(n + 1);
    if (!(start < p && p < next)) return;
    record_.SetTrackStart(n, p);
    // Start 2000, next 6000 and p 3000 give track n a length of 3000; track n-1 grows by 1000.
    record_.SetTrackLength(n, Clamp32(std::int64_t{next} - p));
    record_.SetTrackLength(n - 1, Clamp32(std::int64_t{p} - record_.TrackStart(n - 1)));
}

void EditorModel::Normal() {
    const std::int32_t tracks = device_.Tracks();
    // A record holds 39 tracks (slot 40 of the lengths is the play count): of a longer disc
    // the 39th track runs on to the end of the disc, as the player stores it.
    const int count = std::clamp(tracks, 0, kMaxTracks);
    record_.TrackCount = count;
    for (int k = 1; k <= count; ++k) {
        device_.SetTrack(static_cast<std::int16_t>(k));
        // Only starts and lengths are read again: titles, artists and selections of the first
        // count tracks are kept.
        record_.SetTrackStart(k, device_.TrackPosition());
        record_.SetTrackLength(k, device_.TrackLength());
    }
    for (int k = count + 1; k <= kMaxTracks + 1; ++k)
        EmptySlot(record_, k);
    const std::int32_t end = Clamp32(std::int64_t{record_.DiscLength} + record_.TrackStart(1));
    if (tracks > kMaxTracks)
        record_.SetTrackLength(kMaxTracks, std::max(end - record_.TrackStart(kMaxTracks), 0));
    record_.SetTrackStart(count + 1, end);
    // The current line is kept where possible; with no tracks it becomes -1.
    currentLine_ = std::min(currentLine_, count - 1);
    if (currentLine_ < 0 && count > 0) currentLine_ = 0;
}

void EditorModel::RunTrackCommand(TrackCommand command) {
    if (!TrackCommandsAvailable()) return;
    const int n = CurrentTrack();
    // Insert, Delete and Start work on the current track; without one there is none to use.
    if (command != TrackCommand::kNormal && currentLine_ < 0) return;
    switch (command) {
        case TrackCommand::kInsert:
            Insert(n, device_.Position());
            break;
        case TrackCommand::kDelete:
            DeleteTrack(n);
            break;
        case TrackCommand::kStart:
            MoveStart(n, device_.Position());
            break;
        case TrackCommand::kNormal:
            Normal();
            break;
    }
    // The flag is set even when the command changed nothing, such as a Start outside the track.
    changesPending_ = true;
}

// --- Apply, Cancel, the save question --------------------------------------------------------

bool EditorModel::Write() {
    // A record with no disc length cannot be matched to a disc, so it is refused.
    if (record_.DiscLength <= 0) {
        Failed("This record belongs to no disc, so it cannot be saved.");
        return false;
    }
    try {
        // By key: a record number taken before another program rewrote the file may name
        // another disc by now.
        const auto written =
            database_.WriteDiscByKey(record_, recordNo_, TitleDatabase::WhenGone::kAppend);
        // The number the database actually used, possibly appended, is kept for later saves and
        // for Cancel.
        recordNo_ = written.recordNo;
    } catch (const DatabaseError& error) {
        Failed(std::string("The changes were not saved: ") + error.what());
        return false;
    }
    // A reload is asked for only when the record belongs to the disc in the drive.
    if (record_.DiscLength == device_.Length() && reloadPending_) reloadPending_();
    return true;
}

bool EditorModel::Apply() {
    // On a failed write the flag stays set, so the edits are still pending.
    if (!changesPending_) return false;
    if (!Write()) return false;
    changesPending_ = false;
    return true;
}

void EditorModel::Cancel() {
    if (!changesPending_) return;
    // The stored version replaces the edits; if the read fails an empty record is shown.
    record_ = Read(recordNo_).value_or(DiscRecord{});
    ShowEditRecord();
}

bool EditorModel::AskSaveChanges() {
    // True lets the caller go on; a declined question or a missing prompt drops the edits.
    if (!changesPending_) return true;
    if (prompts_.askSaveChanges && prompts_.askSaveChanges()) {
        // A record without a disc can never be saved: the user has been told, and goes on.
        if (!Write() && record_.DiscLength > 0) return false;
    }
    changesPending_ = false;
    return true;
}

// --- Select CD --------------------------------------------------------------------------------

void EditorModel::Next() {
    if (!AskSaveChanges()) return;
    // Past the last record the current record number is read again; if that gives no disc record,
    // the drive's disc is shown.
    auto read = Read(recordNo_ + 1);
    if (read) {
        ++recordNo_;
    } else {
        read = Read(recordNo_);
    }
    if (!ShowReadRecord(std::move(read))) EditCurrentCD();
}

void EditorModel::Previous() {
    if (!AskSaveChanges()) return;
    // Never goes below record 2; record 1 is reserved.
    if (recordNo_ >= 3) --recordNo_;
    // At record 2 the record is read again too, so edits the user declined to save are gone.
    if (!ShowReadRecord(Read(recordNo_))) EditCurrentCD();
}

void EditorModel::Current() {
    if (!AskSaveChanges()) return;
    EditCurrentCD();
}

void EditorModel::Latest() {
    if (!AskSaveChanges()) return;
    // If counting fails, last stays 0 and the drive's disc is shown.
    std::int32_t last = 0;
    try {
        last = database_.RecordCount();
    } catch (const DatabaseError& error) {
        Failed(error.what());
    }
    // Record 1 is reserved: without a disc record Latest shows the disc in the drive.
    if (last < 2) {
        EditCurrentCD();
        return;
    }
    recordNo_ = last;
    record_ = Read(last).value_or(DiscRecord{});
    ShowEditRecord();
}

void EditorModel::Delete() {
    if (!AskSaveChanges()) return;
    // Disc-less records are never deleted, and deletion needs a confirmation prompt that answers
    // yes.
    if (record_.DiscLength <= 0) return;
    if (!prompts_.askDelete || !prompts_.askDelete()) return;
    try {
        // The disc is removed by its length, and then the disc in the drive is shown.
        database_.RemoveDisc(record_.DiscLength);
    } catch (const DatabaseError& error) {
        Failed(std::string("The disc was not deleted: ") + error.what());
        return;
    }
    EditCurrentCD();
}

}  // namespace tavr
