// UpdateDisc: the disc's preferences live in CurrentDisc while it plays and reach the title
// database here, with one more play counted.
#include <algorithm>
#include <limits>

#include "common/Text.h"
#include "playback/Player.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

void Player::UpdateDisc() {
    DiscRecord& disc = state_.CurrentDisc;
    if (disc.StartMode == 1) {
        disc.StartTrack = static_cast<std::int16_t>(
            std::clamp<std::int32_t>(state_.CurrentTrack, std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max()));
    }
    // The open Title Editor is working on the record; the changes wait for the next write-back.
    if (state_.TitleEditorOpen) return;
    if (disc.DiscLength <= 0) return;
    try {
        const auto found = database_.FindDisc(disc.DiscLength);
        if (!found.found) return;
        DiscRecord written = disc;
        // A mode no lamp can show (a hand-edited record) is stored as Single, so that the
        // player never writes a record the database tool rejects.
        if (written.PlayMode < kSingle || written.PlayMode > kSelectedRandom)
            written.PlayMode = kSingle;
        if (written.PlayCount() < std::numeric_limits<std::int32_t>::max())
            written.SetPlayCount(written.PlayCount() + 1);
        // Another program may have rewritten the file since the look-up; the write goes to
        // the record that holds the disc then, or nowhere if it was removed meanwhile.
        const auto result =
            database_.WriteDiscByKey(written, found.recordNo, TitleDatabase::WhenGone::kReport);
        if (result.outcome == TitleDatabase::KeyedWrite::Outcome::kGone) return;
        disc.SetPlayCount(written.PlayCount());
        Log("UpdateDisc: Rewritten CD Info, played " + LogNumber(disc.PlayCount()) + " times");
    } catch (const DatabaseError& error) {
        Log(std::string("UpdateDisc: ") + error.what());
    }
}

}  // namespace tavr
