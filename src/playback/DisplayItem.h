// What a value given to ShowItem is; the number decides which box, label, menu or caption
// shows it. Numbers missing here (9, 14 to 97) are no item.
#pragma once

#include <cstdint>

namespace tavr {

enum class DisplayItem : std::int16_t {
    kTrack = 0,
    kTrackLength = 1,
    kTrackElapsed = 2,
    kTrackRemaining = 3,
    kTrackState = 4,  // "Playing", "Paused" or "Stopped"
    kTrackTitle = 5,
    kTrackCount = 6,
    kDiscLength = 7,
    kDiscElapsed = 8,
    kDriveState = 10,  // "Loaded", "Not Ready", "NonAudio" or "Empty"
    kDiscTitle = 11,
    kSelectedCount = 12,
    kSelectedLength = 13,
    kAllZero = 98,   // every numeric box shows 0; the value is ignored
    kAllBlank = 99,  // every numeric box is blank; the value is ignored
};

}  // namespace tavr
