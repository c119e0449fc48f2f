// The six drawing routines of the panel. Each reads the value a box shows from the box's Tag,
// and copies the glyphs for it out of the strips into the box's persistent image, block by
// block: no text is rendered and nothing is measured, so the routines are cheap enough for
// every status tick.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <span>
#include <string>

#include "display/Strips.h"

namespace tavr {

// The sizes of the boxes the routines draw into, in logical pixels; at a device pixel ratio
// the box's image holds that many times more device pixels (display/Scale.h).
inline constexpr QSize kBigNumberBox{28, 24};
inline constexpr QSize kSmallNumberBox{20, 16};
inline constexpr QSize kBigTimeBox{63, 24};
inline constexpr QSize kSmallTimeBox{45, 16};
inline constexpr QSize kVolumeBarBox{13, 95};
inline constexpr QSize kJumpGridBox{345, 21};

// What a display box is without its widget: the value it shows, as text, and the image that
// persists between paints.
struct BoxImage {
    std::string Tag;
    QImage Image;

    BoxImage() = default;
    // A black image of the given logical size at the device pixel ratio `scale`.
    explicit BoxImage(QSize size, qreal scale = 1);
};

// Where the routines copy from: the strips (best at the box's scale; others are resampled
// to the nearest pixel), the Contrast in force (0 or 2; any other value
// counts as 2, as the setting does) and, for tests and benchmarks, a counter of block copies.
struct DrawSource {
    const StripSet* Strips = &PanelStrips();
    int Contrast = 0;
    int* CopyCount = nullptr;
};

// Flag 1: a leading zero is drawn as a blank digit; any other flag shows the zero.
void DrawBigNumber(BoxImage& box, int flag, const DrawSource& source = {});
void DrawSmallNumber(BoxImage& box, int flag, const DrawSource& source = {});
// Milliseconds as MM:SS.
void DrawBigTime(BoxImage& box, int flag, const DrawSource& source = {});
void DrawSmallTime(BoxImage& box, int flag, const DrawSource& source = {});
// A volume word: left channel in the low 16 bits, right in the high 16 bits.
void DrawVolumeBar(BoxImage& box, const DrawSource& source = {});

// The Jump grid from the player state: TrackCount, CurrentTrack, the disc's Bookmarks(1..8)
// and TrackSelected(1..40) (element 0 of each span is number 1, as in DiscRecord).
void DrawJumpGrid(BoxImage& box, int trackCount, int currentTrack,
                  std::span<const std::int32_t, 8> bookmarks,
                  std::span<const std::int16_t, 40> trackSelected, const DrawSource& source = {});

// One block copy of a whole picture into the box (the faces of the transport buttons).
void DrawPicture(BoxImage& box, const QImage& picture, const DrawSource& source = {});

}  // namespace tavr
