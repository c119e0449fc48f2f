// Activations of the tray icon as the engine's button codes, with double-clicks recognised
// from two presses where the desktop reports none.
#include <gtest/gtest.h>

#include "playback/NotifyIcon.h"
#include "tray/ClickClassifier.h"

namespace tavr {
namespace {

using A = TrayActivation;

// Left, right and middle give codes 1, 2 and 4. A double click adds 128, giving 129, 130 and 132.
// After a pair, the next press starts a new click. A desktop double that follows a pair already
// made from two presses gives no further code.
TEST(ClickClassifier, ActivationSequences) {
    struct Case {
        const char* name;
        std::vector<std::pair<A, std::int64_t>> activations;  // at milliseconds
        std::vector<std::int16_t> codes;
    };
    const std::vector<Case> cases = {
        {"left click", {{A::Left, 0}}, {1}},
        {"right click", {{A::Right, 0}}, {2}},
        {"middle click", {{A::Middle, 0}}, {4}},
        {"left double reported by the desktop", {{A::Left, 0}, {A::LeftDouble, 150}}, {1, 129}},
        {"left double from two presses", {{A::Left, 0}, {A::Left, 200}}, {1, 129}},
        {"right double from two presses", {{A::Right, 0}, {A::Right, 200}}, {2, 130}},
        {"middle double from two presses", {{A::Middle, 0}, {A::Middle, 400}}, {4, 132}},
        {"presses further apart than the interval", {{A::Right, 0}, {A::Right, 401}}, {2, 2}},
        {"a double from two presses is not given again by the desktop",
         {{A::Left, 0}, {A::Left, 100}, {A::LeftDouble, 120}},
         {1, 129}},
        {"a third press starts a new click",
         {{A::Middle, 0}, {A::Middle, 100}, {A::Middle, 200}},
         {4, 132, 4}},
        {"different buttons never pair",
         {{A::Left, 0}, {A::Right, 50}, {A::Middle, 100}},
         {1, 2, 4}},
        {"a later desktop double after its own press",
         {{A::Left, 0}, {A::LeftDouble, 100}, {A::Left, 1000}, {A::LeftDouble, 1100}},
         {1, 129, 1, 129}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The double-click interval is 400 ms. Middle presses 400 ms apart still pair, while right
        // presses 401 ms apart do not, so the bound is inclusive.
        ClickClassifier classifier(400);
        std::vector<std::int16_t> codes;
        // One activation may give no code: the desktop's LeftDouble at 120 ms, after a pair
        // already made from two presses, adds nothing.
        for (const auto& [activation, at] : c.activations)
            for (std::int16_t code : classifier.Activate(activation, at))
                codes.push_back(code);
        EXPECT_EQ(codes, c.codes);
    }
}

}  // namespace
}  // namespace tavr
