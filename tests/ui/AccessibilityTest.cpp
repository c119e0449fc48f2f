// The words a screen reader speaks for the panel's displays, and how often it is told that they
// changed.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "ui/Accessibility.h"
#include "ui/PlayerAccess.h"

namespace tavr {
namespace {

// Milliseconds are cut down to whole seconds, so 999 is 0 seconds and negative input also says 0
// seconds. Seconds are left out when they are 0 and a minute is given, as in "1 minute". Minutes
// never turn into hours, so 4440000 says 74 minutes.
TEST(SpokenTime, SaysMinutesAndSeconds) {
    const struct {
        long long ms;
        const char* words;
    } cases[] = {
        {0, "0 seconds"},
        {999, "0 seconds"},
        {1000, "1 second"},
        {59999, "59 seconds"},
        {60000, "1 minute"},
        {61000, "1 minute 1 second"},
        {80000, "1 minute 20 seconds"},
        {125000, "2 minutes 5 seconds"},
        {4440000, "74 minutes"},
        {-5, "0 seconds"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpokenTime(c.ms), c.words) << c.ms;
}

// Builds a box as if it had been drawn with value by routine. Tag and drawnValue both hold the
// value, and the routine defaults to SmallTime.
PanelBox Drawn(const char* value, DrawRoutine routine = DrawRoutine::SmallTime) {
    PanelBox box;
    box.Tag = value;
    box.drawnValue = value;
    box.drawn = routine;
    return box;
}

TEST(SpokenStatus, ReadsEachBoxAsWords) {
    Panel panel;
    // Each Status index has its own sentence, and times are milliseconds: 65000 at index 2 says "1
    // minute 5 seconds remaining". Index 0's "of 12" is taken from the track count in Status[6].
    panel.Status[0] = Drawn("3", DrawRoutine::BigNumber);
    panel.Status[1] = Drawn("80000", DrawRoutine::BigTime);
    panel.Status[2] = Drawn("65000");
    panel.Status[3] = Drawn("145000");
    panel.Status[4] = Drawn("605000");
    panel.Status[5] = Drawn("2400000");
    panel.Status[6] = Drawn("12", DrawRoutine::SmallNumber);
    panel.Status[7] = Drawn("0");
    panel.Status[8] = Drawn("1", DrawRoutine::SmallNumber);
    const char* expected[9] = {
        "Track 3 of 12",
        "1 minute 20 seconds played",
        "1 minute 5 seconds remaining",
        "Track length 2 minutes 25 seconds",
        "10 minutes 5 seconds played on the disc",
        "Disc length 40 minutes",
        "12 tracks on the disc",
        "Selected tracks last 0 seconds",
        "1 track selected",
    };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(SpokenStatus(panel, i), expected[i]) << i;

    // MiniStatus 0 also takes its "of 12" from Status[6], not from a box of its own.
    panel.MiniStatus[0] = Drawn("3", DrawRoutine::SmallNumber);
    panel.MiniStatus[1] = Drawn("80000");
    EXPECT_EQ(SpokenMiniStatus(panel, 0), "Track 3 of 12");
    EXPECT_EQ(SpokenMiniStatus(panel, 1), "1 minute 20 seconds played");
}

TEST(SpokenStatus, BlankAndUndrawnBoxesSayThereIsNothing) {
    Panel panel;  // nothing drawn yet
    // A default, undrawn Panel already speaks as blank.
    EXPECT_EQ(SpokenStatus(panel, 0), "No track");
    EXPECT_EQ(SpokenStatus(panel, 2), "No time remaining");
    for (int i = 0; i < 9; ++i)
        panel.Status[i] = Drawn("-1");  // item 99 blanks every digit
    EXPECT_EQ(SpokenStatus(panel, 0), "No track");
    EXPECT_EQ(SpokenStatus(panel, 1), "No position");
    EXPECT_EQ(SpokenStatus(panel, 6), "No tracks");
    EXPECT_EQ(SpokenStatus(panel, 8), "No selected tracks");
    panel.Status[0] = Drawn("0", DrawRoutine::BigNumber);  // item 98 shows 00
    EXPECT_EQ(SpokenStatus(panel, 0), "No track");
    // With Status[6] still at -1 there is no count, so the track is spoken without "of".
    panel.Status[0] = Drawn("7", DrawRoutine::BigNumber);  // a disc without its count
    EXPECT_EQ(SpokenStatus(panel, 0), "Track 7");
}

// Records what the screen reader would be told about one widget.
class ToldEvents {
  public:
    explicit ToldEvents(QObject* about) {
        // Only events about the watched object are kept. A test can then count the kinds it was
        // told.
        WatchAccessibleEvents([this, about](QAccessibleEvent& event) {
            if (event.object() == about) types.push_back(event.type());
        });
    }
    // Clears the watcher, so later events cannot reach a destroyed recorder.
    ~ToldEvents() { WatchAccessibleEvents({}); }
    int Count(QAccessible::Event type) const {
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }

    std::vector<QAccessible::Event> types;
};

void Spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop for at least ms milliseconds, in slices of up to 20 ms, so timers can
    // fire during the test.
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(AccessibleChanges, ARunningTimeIsToldAtMostOnceASecondAndEndsOnItsLastValue) {
    QWidget box;
    QString shown = "1 second played";
    AccessibleControl control;
    control.role = QAccessible::StaticText;
    control.name = [&] { return shown; };
    // running marks a changing time. Name changes for such a control are limited to one per
    // second.
    control.running = true;
    SetAccessible(&box, control);
    ToldEvents told(&box);

    NotifyAccessibleChanges(&box);  // the first look only notes the name
    EXPECT_EQ(told.Count(QAccessible::NameChanged), 0);
    shown = "2 seconds played";
    // The first real change is told at once. Later changes within the second are held back, so the
    // two seek values add no event.
    NotifyAccessibleChanges(&box);
    EXPECT_EQ(told.Count(QAccessible::NameChanged), 1);
    // Seeks in quick succession: nothing more within the second...
    shown = "12 seconds played";
    NotifyAccessibleChanges(&box);
    shown = "22 seconds played";
    NotifyAccessibleChanges(&box);
    EXPECT_EQ(told.Count(QAccessible::NameChanged), 1);
    // ...then once, with the name as it stands.
    Spin(1500);
    EXPECT_EQ(told.Count(QAccessible::NameChanged), 2);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Name),
              "22 seconds played");
}

// Without running, each name change is told at once: two changes give two NameChanged. A call with
// nothing changed tells nothing. A change in checked is told as StateChanged, not as a name
// change.
TEST(AccessibleChanges, OtherNamesAndStatesAreToldAtOnce) {
    QWidget lamp;
    QString name = "Track 1 of 4";
    bool checked = false;
    AccessibleControl control;
    control.role = QAccessible::RadioButton;
    control.name = [&] { return name; };
    control.checked = [&] { return checked; };
    SetAccessible(&lamp, control);
    ToldEvents told(&lamp);

    NotifyAccessibleChanges(&lamp);
    name = "Track 2 of 4";
    NotifyAccessibleChanges(&lamp);
    name = "Track 3 of 4";
    NotifyAccessibleChanges(&lamp);
    EXPECT_EQ(told.Count(QAccessible::NameChanged), 2);
    NotifyAccessibleChanges(&lamp);  // nothing changed: nothing told
    EXPECT_EQ(told.Count(QAccessible::NameChanged), 2);
    checked = true;
    NotifyAccessibleChanges(&lamp);
    EXPECT_EQ(told.Count(QAccessible::StateChanged), 1);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&lamp)->state().checked);
}

}  // namespace
}  // namespace tavr
