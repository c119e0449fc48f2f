// Turns the activations the desktop reports on the tray icon into the engine's button codes.
// Qt reports a left double-click only where the desktop does, and never a right or middle one:
// those are recognised here from two activations of one button within the double-click
// interval (on an X notification area the icon hands the second press on itself, which Qt
// turns into a double-click event it reports nothing for). The second activation of such a
// pair gives only the double-click code, as a double-click message replaces the second press.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tavr {

enum class TrayActivation { Left, LeftDouble, Right, Middle };

class ClickClassifier {
  public:
    explicit ClickClassifier(int doubleClickMs) : doubleClickMs_(doubleClickMs) {}

    // The button codes one activation at a time (milliseconds on any steady clock) gives.
    std::vector<std::int16_t> Activate(TrayActivation activation, std::int64_t nowMs);

  private:
    struct Last {
        std::optional<std::int64_t> pressMs;   // a press that may become a double-click
        std::optional<std::int64_t> doubleMs;  // a double-click recognised here
    };
    Last& Of(TrayActivation activation);

    int doubleClickMs_;
    Last left_, right_, middle_;
};

}  // namespace tavr
