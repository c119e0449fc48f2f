// What the engine needs of the two tool windows, so that ToggleWindow can open and close them
// without knowing the windows. The Title Editor and the Mixer implement these when they exist;
// until then the engine only changes lamps and menus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavr {

// The codes of ToggleWindow, which are also the indexes of the windows' lamps YDisplay.
enum class ToolWindow : std::int16_t {
    kTitleEditor = 0,
    kMixer = 2,
};

// The index of a window's lamp in YDisplay.
constexpr std::size_t LampOf(ToolWindow window) {
    return static_cast<std::size_t>(window);
}

// The Title Editor window TitleEdit.
class TitleEditorView {
  public:
    virtual ~TitleEditorView() = default;
    virtual void Show() = 0;
    // Runs the editor's own close handling (it may ask about unsaved changes), then closes it.
    virtual void Unload() = 0;
};

// The Mixer window: it loads on its first showing, or when a volume reaches its bars first,
// and stays loaded when hidden. Its bars show the panel's MixerVolume boxes.
class MixerView {
  public:
    virtual ~MixerView() = default;
    // The window's own part of its load: its place and whether it stays on top. The engine
    // reads the volumes of all its bars afterwards.
    virtual void Load() = 0;
    // Shows it restored (also from a window manager's minimising) and raised.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Minimised by the window manager: open, but out of sight.
    virtual bool Minimized() const = 0;
};

}  // namespace tavr
