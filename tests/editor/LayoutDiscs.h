// Scripted discs that carry the table of contents a drive reads: data tracks and tracks past
// the 39 a record holds, which the millisecond readings alone cannot tell.
#pragma once

#include "editor/LookUpFill.h"
#include "playback/testing/ScriptedDrive.h"

namespace tavr {

// The disc the device shows for this table: its readings in milliseconds as the service
// gives them, and the table itself.
inline ScriptedDisc DiscOfLayout(const DiscLayout& layout) {
    const disc::DiscToc toc = *TocOfLayout(layout);
    ScriptedDisc disc;
    for (int k = 1; k <= toc.TrackCount(); ++k)
        disc.trackStarts.push_back(toc.TrackPositionMs(k));
    disc.length = toc.LengthMs();
    disc.layout = layout;
    return disc;
}

// `audio` audio tracks of `seconds` each from frame 150, and when `dataTrack` a CD-Extra's data
// session after them (the session gap of 11,400 frames before it).
inline DiscLayout Layout(int audio, int seconds, bool dataTrack = false) {
    DiscLayout layout;
    std::int64_t at = 150;
    for (int k = 1; k <= audio; ++k, at += seconds * 75)
        layout.tracks.push_back({k, at, true});
    if (dataTrack) {
        at += 11400;
        layout.tracks.push_back({audio + 1, at, false});
        at += 60 * 75;
    }
    layout.leadOutFrame = at;
    return layout;
}

}  // namespace tavr
