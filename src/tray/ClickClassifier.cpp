/*
 * Turns each tray activation into button codes, keeping for each button the time of its last press
 * and of its last recognised double-click. Of picks that state, and Activate compares the current
 * time with it to return either the press code or the double-click code.
 */
#include "tray/ClickClassifier.h"

#include "playback/NotifyIcon.h"

namespace tavr {

// Left and LeftDouble share left_, so a double-click the desktop reports can see one already
// recognised here from two presses.
ClickClassifier::Last& ClickClassifier::Of(TrayActivation activation) {
    switch (activation) {
        case TrayActivation::Right:
            return right_;
        case TrayActivation::Middle:
            return middle_;
        case TrayActivation::Left:
        case TrayActivation::LeftDouble:
            break;
    }
    return left_;
}

std::vector<std::int16_t> ClickClassifier::Activate(TrayActivation activation, std::int64_t nowMs) {
    Last& last = Of(activation);
    const auto within = [&](const std::optional<std::int64_t>& then) {
        return then && nowMs - *then <= doubleClickMs_;
    };
    if (activation == TrayActivation::LeftDouble) {
        // The desktop reports left double-clicks itself; one already recognised from two
        // presses is not given twice.
        const bool seen = within(last.doubleMs);
        // Resetting also drops a pending press, so the next press starts a new pair.
        last = {};
        if (seen) return {};
        return {kIconLeftDouble};
    }
    std::int16_t press = kIconLeft;
    std::int16_t twice = kIconLeftDouble;
    if (activation == TrayActivation::Right) {
        press = kIconRight;
        twice = kIconRightDouble;
    } else if (activation == TrayActivation::Middle) {
        press = kIconMiddle;
        twice = kIconMiddleDouble;
    }
    // With a 500 ms interval, presses at 1000 and 1400 are 400 apart, giving the double code; the
    // stored press is cleared, so a third press at 1600 gives a plain press.
    if (within(last.pressMs)) {
        last.pressMs.reset();
        last.doubleMs = nowMs;
        return {twice};
    }
    last.pressMs = nowMs;
    last.doubleMs.reset();
    return {press};
}

}  // namespace tavr
