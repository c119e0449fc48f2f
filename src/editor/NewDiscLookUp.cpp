/*
 * Looks up a newly arrived disc that has no titles, without any window, when automatic look-ups
 * are allowed, and hands a single clear match to the player. NewDisc runs from the player's
 * new-disc hook: it checks the setting and the disc's own CD-Text, computes the disc IDs and
 * starts its own LookUpClient. Answered reduces the result with ChooseNewDiscFill to either a fill
 * or a reason, then queues the player's part through WindowDoor. Each ending that reaches Answered
 * writes one log line tagged with the disc ID.
 */
#include "editor/NewDiscLookUp.h"

#include "common/Text.h"
#include "editor/LookUpButton.h"
#include "playback/Player.h"
#include "ui/WindowDoor.h"

namespace tavr {

namespace {

constexpr std::string_view kLogName = "NewDiscLookUp: ";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

// Stricter than the Title Editor: a fill comes only from a found result with exactly one release
// and a medium whose track count equals discTracks, and anything else sets why. discTracks is the
// ID's count, while recordTracks only sizes the text lists.
NewDiscFill ChooseNewDiscFill(const LookUpResult& result, const disc::DiscIds& ids, int discTracks,
                              int recordTracks) {
    NewDiscFill out;
    switch (result.kind) {
        case LookUpResult::Kind::kFailed:
            out.why = result.message.toStdString();
            return out;
        case LookUpResult::Kind::kNothing:
            out.why = "MusicBrainz does not know this disc";
            return out;
        case LookUpResult::Kind::kFound:
            break;
    }
    // Zero or several releases give no fill. For example, 3 gives "3 releases hold this disc",
    // which leaves the choice to the editor.
    if (result.releases.size() != 1) {
        out.why = std::to_string(result.releases.size()) +
                  " releases hold this disc; Look Up in the Title Editor offers the choice";
        return out;
    }
    const LookUpRelease& release = result.releases.front();
    const LookUpMedium* medium = release.MediumFor(ids.musicBrainz, discTracks);
    if (!medium) {
        out.why = "no disc of " + Quoted(release.title) + " has this disc's " +
                  std::to_string(discTracks) + " tracks";
        return out;
    }
    LookUpFill fill = FillFrom(release, *medium, recordTracks);
    // Unlike a press, a mismatch here is never asked about, so it always refuses.
    if (fill.TrackCountDiffers(discTracks)) {
        out.why = Quoted(release.title) + " has " + std::to_string(fill.releaseTracks) +
                  " tracks, this disc has " + std::to_string(discTracks);
        return out;
    }
    out.fill = std::move(fill);
    return out;
}

NewDiscLookUp::NewDiscLookUp(WindowDoor& door, Player& player, CdAudioDevice& device,
                             const Settings& settings, QObject* parent)
    : QObject(parent),
      door_(door),
      player_(player),
      device_(device),
      settings_(settings),
      client_(LookUpOptionsFrom(settings), this) {
    // The hook is cleared in the destructor, so the player never calls into this object after it
    // is gone.
    player_.SetNewDiscHook([this] { NewDisc(); });
}

NewDiscLookUp::~NewDiscLookUp() {
    player_.SetNewDiscHook(nullptr);
}

void NewDiscLookUp::NewDisc() {
    // Nothing leaves the machine unless the user said so.
    if (!LookUpButton::AutomaticAllowed(settings_)) return;
    const DiscRecord& record = player_.State().CurrentDisc;
    std::string why;
    const auto toc = TocFor(record, device_);
    const auto ids = toc ? disc::ComputeDiscIds(*toc, &why) : std::nullopt;
    if (!ids) {
        player_.LogLine(std::string(kLogName) + "no disc ID: " + (toc ? why : "no tracks"));
        return;
    }
    const std::string id = ids->musicBrainz;
    // A disc counts as named when its title or any track title holds more than whitespace. The
    // loop stops at the first such title.
    bool named = !TrimText(record.CDTitle).empty();
    for (int k = 1; k <= record.SafeTrackCount() && !named; ++k)
        named = !TrimText(record.TrackTitle(k)).empty();
    if (named) {
        // The disc named itself; its titles are not sent anywhere to be replaced.
        player_.LogLine(std::string(kLogName) + id + " not asked: the disc's CD-Text named it");
        return;
    }
    // A look-up of the disc before is dropped: its answer would be for a disc gone.
    if (client_.Busy())
        player_.LogLine(std::string(kLogName) + asking_ +
                        " not filled: another disc arrived before the answer");
    // asking_ keeps the current ID only so that the log line above can name it when a later disc
    // replaces it. LookUp then abandons the old look-up.
    asking_ = id;
    player_.LogLine(std::string(kLogName) + id + " asked");
    // The arrival stamp travels with the request, so that TakeFoundTitles can refuse titles meant
    // for a disc that is no longer the current arrival.
    const std::uint64_t arrival = player_.State().DiscArrival;
    const int recordTracks = record.SafeTrackCount();
    client_.LookUp(*ids, [this, ids = *ids, arrival, recordTracks](const LookUpResult& result) {
        Answered(result, ids, arrival, recordTracks);
    });
}

void NewDiscLookUp::Answered(const LookUpResult& result, const disc::DiscIds& ids,
                             std::uint64_t arrival, int recordTracks) {
    const std::string head = std::string(kLogName) + ids.musicBrainz;
    // The disc's track count comes from the ID's table text, which counts what a release's medium
    // lists.
    const NewDiscFill chosen = ChooseNewDiscFill(result, ids, IdTrackCount(ids), recordTracks);
    // Run as an engine action, after whatever the engine is doing now: the disc may be gone
    // by then, which TakeFoundTitles sees.
    door_.Run([head, chosen, arrival](Player& player) {
        if (!chosen.fill) {
            player.LogLine(head + " not filled: " + chosen.why);
            return;
        }
        const LookUpFill& fill = *chosen.fill;
        DiscText text;
        text.title = fill.title;
        text.performer = fill.artist;
        text.trackTitles = fill.trackTitles;
        text.trackPerformers = fill.trackArtists;
        // The player decides whether the titles are taken, and each of its outcomes gets its own
        // log line.
        switch (player.TakeFoundTitles(arrival, text, fill.compiled)) {
            case FoundTitles::kTaken:
                player.LogLine(head + " filled: " + Quoted(fill.title) + " by " + fill.artist +
                               ", " + std::to_string(fill.releaseTracks) + " tracks");
                break;
            case FoundTitles::kDiscChanged:
                player.LogLine(head + " not filled: the disc left the drive before the answer");
                break;
            case FoundTitles::kHasTitles:
                player.LogLine(head + " not filled: the disc has titles by now");
                break;
            case FoundTitles::kEditorOpen:
                player.LogLine(head + " not filled: the Title Editor is open on it");
                break;
            case FoundTitles::kNotStored:
                player.LogLine(head + " not filled: TAVR.DAT did not take it");
                break;
        }
    });
}

}  // namespace tavr
