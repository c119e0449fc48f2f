// ReadNewDisc and EmptyCD: a disc that arrives is looked up by its length and played; a disc
// that leaves is written back and cleared from the display.
#include <algorithm>
#include <limits>

#include "common/Text.h"
#include "playback/Player.h"
#include "shell/Settings.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

void Player::ShowPlayModeLamps() {
    const DiscRecord& disc = state_.CurrentDisc;
    for (const PlayModeTraits& traits : kPlayModes) {
        const bool lit = StoredValue(traits.mode) == disc.PlayMode;
        panel_.YCDMode[traits.lamp].backColour = lit ? colour::kBrightGreen : colour::kDarkGreen;
        panel_.mnuRemotePlayMode[traits.lamp].checked = lit;
    }
    const bool cyclic = disc.PlayCycle != 0;
    panel_.YCDMode[kCyclicLamp].backColour = cyclic ? colour::kYellow : colour::kDarkYellow;
    panel_.mnuRemotePlayCycle.checked = cyclic;
    const PlayModeTraits* traits = StoredTraits(disc.PlayMode);
    // While the Title Editor is open the player's modes are locked: a record re-read for the
    // editor's Apply must not make Cyclic look available.
    const bool unavailable = (traits && traits->random) || state_.TitleEditorOpen;
    panel_.YCDMControl[kCyclicLamp].foreColour = unavailable ? colour::kGrey : colour::kWhite;
    panel_.mnuRemotePlayCycle.enabled = !unavailable;
    Changed();
}

void Player::ReadNewRecord(DiscRecord& record) const {
    record = DiscRecord{};
    // The lamps and the record hold modes 0 to 4 only; any other setting counts as a missing
    // one, Single.
    record.PlayMode = settings_.PlayMode();
    if (!PlayModeOf(record.PlayMode)) record.PlayMode = StoredValue(PlayMode::kSingle);
    record.PlayCycle = settings_.PlayCycle();
    record.StartTrack = 1;
    record.StartMode = 0;
    record.DiscLength = device_.Length();

    // A record holds 39 tracks. Of a longer disc it keeps the first 39, and the 39th runs on
    // to the end of the disc, so every part of the disc still belongs to a track.
    const std::int32_t tracks = device_.Tracks();
    const std::int32_t stored = std::clamp(tracks, 0, kMaxTracks);
    record.TrackCount = stored;
    for (std::int32_t k = 1; k <= stored; ++k) {
        device_.SetTrack(static_cast<std::int16_t>(k));
        record.SetTrackStart(k, device_.TrackPosition());
        record.SetTrackLength(k, device_.TrackLength());
    }
    const std::int64_t end = static_cast<std::int64_t>(record.DiscLength) + record.TrackStart(1);
    const auto endOfDisc = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        end, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (tracks > kMaxTracks) {
        record.SetTrackLength(kMaxTracks,
                              std::max<std::int32_t>(endOfDisc - record.TrackStart(kMaxTracks), 0));
    }
    record.SetTrackStart(stored + 1, endOfDisc);
    record.SetPlayCount(0);
    if (settings_.CDText()) TakeDiscText(record, device_.CdText());
}

void Player::TakeDiscText(DiscRecord& record, const DiscText& text) {
    if (text.empty()) return;
    record.CDTitle = text.title;
    record.CDArtist = text.performer;
    bool compiled = false;
    const int tracks = record.SafeTrackCount();
    for (int k = 1; k <= tracks; ++k) {
        const auto index = static_cast<std::size_t>(k - 1);
        if (index < text.trackTitles.size()) record.SetTrackTitle(k, text.trackTitles[index]);
        if (index < text.trackPerformers.size()) {
            const std::string& performer = text.trackPerformers[index];
            record.SetTrackArtist(k, performer);
            // A track without a performer of its own is the disc performer's.
            if (!performer.empty() && performer != text.performer) compiled = true;
        }
    }
    record.CDType = compiled ? -1 : 0;
}

void Player::CloseTitleEditorState() {
    // The editor owns its record: whatever the user chooses to save there goes to that
    // record's own number, never into the new disc's.
    if (state_.TitleEditorOpen && closeTitleEditor_) closeTitleEditor_();
    SetTitleEditorOpen(false);
}

void Player::AppendNewDisc() {
    const DiscRecord& disc = state_.CurrentDisc;
    if (disc.DiscLength <= 0) return;
    try {
        // Looked up again, under the same lock as the append: the Title Editor, closed just
        // now, or another program may have saved a record since the first look-up, and it
        // must neither be overwritten nor doubled.
        database_.AppendNewDisc(disc);
    } catch (const DatabaseError& error) {
        Log(std::string("ReadNewDisc: ") + error.what());
    }
}

void Player::ReadNewDisc() {
    state_.ReloadPending = kFalse;
    ++state_.DiscArrival;
    DiscRecord& disc = state_.CurrentDisc;
    const std::int32_t length = device_.Length();
    TitleDatabase::FindResult found{false, 0, {}};
    try {
        found = database_.FindDisc(length);
    } catch (const DatabaseError& error) {
        Log(std::string("ReadNewDisc: ") + error.what());
    }

    if (found.found) {
        Log("ReadNewDisc: Identified CD");
        disc = std::move(found.record);
        // A hand-edited or damaged record cannot make the player look past its 39 tracks.
        disc.TrackCount = disc.SafeTrackCount();
        if (const PlayModeTraits* traits = StoredTraits(disc.PlayMode); traits && traits->random)
            disc.PlayCycle = -1;
        ShowPlayModeLamps();
        ShowItem(DisplayItem::kTrackCount, disc.TrackCount);
        ShowItem(DisplayItem::kDiscLength, disc.DiscLength);
        if (device_.Mode() == kModePlay) {
            device_.SetFrom(device_.Position());
            state_.CurrentTrack = 0;
            // As in TrackAtPosition, the scan ends at the disc's last track.
            while (state_.CurrentTrack < disc.SafeTrackCount() &&
                   disc.TrackStart(state_.CurrentTrack + 1) <
                       static_cast<std::int64_t>(device_.Position()) + 400)
                ++state_.CurrentTrack;
            Log("  ReadNewDisc: CD playing; using this position, track " +
                LogNumber(state_.CurrentTrack));
        } else {
            // The last track is no start track either.
            if (disc.StartTrack < 1 || disc.StartTrack >= disc.TrackCount) disc.StartTrack = 1;
            Log("  ReadNewDisc: CD stopped; StartTrack " + LogNumber(disc.StartTrack));
            device_.SetFrom(disc.TrackStart(disc.StartTrack));
            state_.CurrentTrack = disc.StartTrack;
        }
        RestartPlay();
    } else {
        Log("ReadNewDisc: Unknown CD");
        ReadNewRecord(disc);
        ShowPlayModeLamps();
        ShowItem(DisplayItem::kDiscLength, disc.DiscLength);
        ShowItem(DisplayItem::kTrackCount, disc.TrackCount);
        CloseTitleEditorState();
        state_.CurrentTrack = 1;
        PlayTrack(1);
        AppendNewDisc();
    }
    Log("  ReadNewDisc: CD Tracks: " + LogNumber(disc.TrackCount));
    if (!found.found && newDiscHook_) newDiscHook_();
}

void Player::SetNewDiscHook(std::function<void()> hook) {
    newDiscHook_ = std::move(hook);
}

namespace {

bool HasTitles(const DiscRecord& record) {
    if (!TrimText(record.CDTitle).empty() || !TrimText(record.CDArtist).empty()) return true;
    for (int k = 1; k <= record.SafeTrackCount(); ++k)
        if (!TrimText(record.TrackTitle(k)).empty()) return true;
    return false;
}

void FillTitles(DiscRecord& record, const DiscText& text, bool compiled) {
    record.CDTitle = text.title;
    record.CDArtist = text.performer;
    record.CDType = compiled ? -1 : 0;
    const int tracks = record.SafeTrackCount();
    for (int k = 1; k <= tracks; ++k) {
        const auto index = static_cast<std::size_t>(k - 1);
        if (index < text.trackTitles.size()) record.SetTrackTitle(k, text.trackTitles[index]);
        // A disc of one artist keeps its track artists empty, as the editor leaves them.
        if (compiled && index < text.trackPerformers.size())
            record.SetTrackArtist(k, text.trackPerformers[index]);
    }
}

}  // namespace

FoundTitles Player::TakeFoundTitles(std::uint64_t arrival, const DiscText& text, bool compiled) {
    DiscRecord& disc = state_.CurrentDisc;
    if (arrival != state_.DiscArrival || state_.DiscPresent == kFalse || disc.DiscLength <= 0)
        return FoundTitles::kDiscChanged;
    if (state_.TitleEditorOpen) return FoundTitles::kEditorOpen;
    if (HasTitles(disc)) return FoundTitles::kHasTitles;
    try {
        // Written into the record as the file holds it now: only its texts change, and only
        // while another program has not named the disc meanwhile.
        auto found = database_.FindDisc(disc.DiscLength);
        if (!found.found) return FoundTitles::kNotStored;
        if (HasTitles(found.record)) return FoundTitles::kHasTitles;
        FillTitles(found.record, text, compiled);
        const auto result = database_.WriteDiscByKey(found.record, found.recordNo,
                                                     TitleDatabase::WhenGone::kReport);
        if (result.outcome == TitleDatabase::KeyedWrite::Outcome::kGone)
            return FoundTitles::kNotStored;
    } catch (const DatabaseError& error) {
        Log(std::string("TakeFoundTitles: ") + error.what());
        return FoundTitles::kNotStored;
    }
    FillTitles(disc, text, compiled);
    ShowItem(DisplayItem::kDiscTitle, TrimText(disc.CDTitle));
    if (state_.CurrentTrack > 0)
        ShowItem(DisplayItem::kTrackTitle, disc.TrackTitle(state_.CurrentTrack));
    return FoundTitles::kTaken;
}

void Player::EmptyCD() {
    Log("EmptyCD: Clearing CD Display");
    ++state_.DiscArrival;
    ShowItem(DisplayItem::kTrackState, std::string("Stopped"));
    ShowItem(DisplayItem::kDriveState, std::string("Empty"));
    SetTransportFaces(Transport::kEject, false, kCloseTrayFace);
    for (const Transport button : {Transport::kStop, Transport::kPlay, Transport::kPause})
        SetTransportFaces(button, false);

    UpdateDisc();  // while CurrentDisc and CurrentTrack still describe the departed disc

    DiscRecord& disc = state_.CurrentDisc;
    disc.TrackCount = 0;
    disc.DiscLength = 0;
    state_.CurrentTrack = 0;
    disc.TrackSelected.fill(0);
    disc.Bookmarks.fill(0);
    DrawJumpGrid();
    SetUpdateInterval("  EmptyCD: ", "Setting UpdateInterval to Open (", state_.OpenTimeInterval);
}

}  // namespace tavr
