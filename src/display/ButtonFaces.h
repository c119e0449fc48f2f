// The faces of the transport buttons: ZControlActive (usable) and ZControlDisabled (greyed,
// also shown while the button's command runs). Index = the button's command code: 0 eject,
// 1 stop, 2 play, 3 pause, 4 previous track, 5 next track, 6 back 10 seconds, 7 forward
// 10 seconds, 8 back 1 minute, 9 forward 1 minute, 10 exit; 90 is the eject button's face
// while the tray is open (it closes the tray).
#pragma once

#include <QImage>
#include <QSize>

namespace tavr {

// The full player has all the buttons; the small player only 0 to 3 and 90, smaller.
enum class FaceSet { Main, Mini };

// Logical pixel size of a face; an empty size for an index the set does not have.
QSize ControlFaceSize(int index, FaceSet set = FaceSet::Main);

// The faces at a device pixel ratio are drawn on first use and never change; an index the set
// does not have gives a null image.
const QImage& ZControlActive(int index, FaceSet set = FaceSet::Main, qreal scale = 1);
const QImage& ZControlDisabled(int index, FaceSet set = FaceSet::Main, qreal scale = 1);

// A freshly drawn face, as the two functions above keep it.
QImage MakeControlFace(int index, FaceSet set, bool active, qreal scale = 1);

}  // namespace tavr
