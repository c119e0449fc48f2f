/*
 * Sets up the start-up panel and turns a box's last drawn value into the characters it shows. The
 * constructor numbers every button face by its index and puts the close-tray face on each eject
 * button. It makes the Cyclic lamp dark yellow and the others dark green, and of the four control
 * items it enables only Eject. ShownText reads the drawn value as a number and picks its layout
 * from the routine that drew it.
 */
#include "playback/Panel.h"

#include "common/NumberText.h"

namespace tavr {

namespace {

// Indices 1-2 and 3-4 share captions and are told apart only by position; index 5 is the Cyclic
// lamp tested below.
constexpr std::array<const char*, 6> kModeCaptions = {"Single",   "In Order", "Random",
                                                      "In Order", "Random",   "Cyclic"};
constexpr std::array<const char*, 5> kModeMenuCaptions = {"Single", "All In Order", "All Random",
                                                          "Selected In Order", "Selected Random"};
constexpr std::array<const char*, 4> kControlCaptions = {"Eject", "Stop", "Play", "Pause"};

// A negative d would give a wrong character; ShownText returns blanks before any negative value
// gets here.
char Digit(std::int64_t d) {
    return static_cast<char>('0' + d % 10);
}

// Two digits of a number, the tens blank when the flag asks for it and they are 0.
std::string TwoShown(std::int64_t v, std::int16_t flag) {
    // Only the last two digits survive: 125 shows as "25", so minutes of 100 or more lose their
    // hundreds.
    const std::int64_t tens = (v / 10) % 10;
    std::string out;
    out += (flag == 1 && tens == 0) ? ' ' : Digit(tens);
    out += Digit(v % 10);
    return out;
}

}  // namespace

Panel::Panel() {
    for (std::size_t i = 0; i < Control.size(); ++i)
        Control[i] = {false, static_cast<int>(i)};
    Control[0].image = kCloseTrayFace;
    for (std::size_t i = 0; i < MiniControl.size(); ++i)
        MiniControl[i] = {false, static_cast<int>(i)};
    MiniControl[0].image = kCloseTrayFace;
    for (std::size_t i = 0; i < YCDMode.size(); ++i) {
        YCDMode[i] = {kModeCaptions[i], i == 5 ? colour::kDarkYellow : colour::kDarkGreen,
                      colour::kWhite};
        YCDMControl[i] = {kModeCaptions[i], 0, colour::kWhite};
    }
    YDisplay = {colour::kLampClosed, 0, colour::kLampClosed};
    for (std::size_t i = 0; i < mnuRemoteControl.size(); ++i)
        mnuRemoteControl[i] = {kControlCaptions[i], i == 0, false};
    // Until a disc state is shown only Eject offers itself.
    mnuRemoteTrackMenu = {"Track", false, false};
    mnuRemotePlayModeMenu = {"Play Mode", true, false};
    mnuRemotePlayCycle = {"Cyclic", true, false};
    for (std::size_t i = 0; i < mnuRemotePlayMode.size(); ++i)
        mnuRemotePlayMode[i] = {kModeMenuCaptions[i], true, false};
    mnuRemoteTitleEdit = {"Title Editor", true, false};
    mnuRemoteMixer = {"Mixer", true, false};
    Caption = "Tavrine";
}

std::string ShownText(const PanelBox& box) {
    const std::int64_t v = LongOfText(box.drawnValue);
    switch (box.drawn) {
        case DrawRoutine::BigNumber:
        case DrawRoutine::SmallNumber:
            return v < 0 ? "  " : TwoShown(v, box.flag);
        case DrawRoutine::BigTime:
        case DrawRoutine::SmallTime: {
            if (v < 0) return "     ";
            const std::int64_t minutes = v / 60000;
            // For example, 205000 ms gives 3 minutes and (205000 - 180000) / 1000 = 25 seconds, so
            // "03:25", or " 3:25" with flag 1.
            const std::int64_t seconds = (v - 60000 * minutes) / 1000;
            return TwoShown(minutes, box.flag) + ":" + TwoShown(seconds, 0);
        }
        case DrawRoutine::None:
        case DrawRoutine::VolumeBar:
        case DrawRoutine::JumpGrid:
            break;
    }
    // Boxes not drawn as numbers or times show their drawn text unchanged.
    return box.drawnValue;
}

}  // namespace tavr
