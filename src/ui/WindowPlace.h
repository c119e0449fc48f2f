// Whether the desktop lets the program know where its windows are.
#pragma once

namespace tavr {

// False under a Wayland compositor: it places every window itself and never tells a client
// where one is, so a window's position reads 0,0 there and a move() is ignored. Storing such
// a position would overwrite the place the user's windows last had on an X11 desktop, where
// the same tavr.ini may be used again.
bool WindowPlacesKnown();

// False there as well: a client may ask to be minimised, but is never told whether it is, nor
// when the user brings the window back, and Qt reports the window restored at once. A main
// window "minimised" for the small player would come straight back and end the small player.
bool MinimisedStateKnown();

}  // namespace tavr
