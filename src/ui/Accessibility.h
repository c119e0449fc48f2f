// What a screen reader and the keyboard get of the drawn panel. The transport buttons, lamps,
// digit boxes, the volume bar and the grid are pictures, so the toolkit cannot tell what they
// are: each window describes its controls here (role, name, press, states), an accessibility
// factory answers for them, and the keyboard walk with Tab shows a focus frame on them.
#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace tavr {

// The pictures a control may contain as children of their own: the grid's cells.
struct AccessibleCells {
    std::function<int()> count;
    std::function<QAccessible::Role(int index)> role;
    std::function<QString(int index)> name;
    std::function<QRect(int index)> rect;           // in the control's pixels
    std::function<bool(int index)> checked;         // empty: no cell can be checked
    std::function<bool(int index)> current;         // shown as the selected cell
    std::function<QStringList(int index)> actions;  // Qt's action names, first the press
    std::function<QString(int index, const QString& action)> actionDescription;
    std::function<void(int index, const QString& action)> act;
};

// A slider's value, read from and set through the control.
struct AccessibleValue {
    std::function<int()> value;
    std::function<void(int)> setValue;
    std::function<void(int direction)> step;  // 1 up, 0 down, as the control's own keys do
    int minimum = 0, maximum = 0, stepSize = 1;
};

struct AccessibleControl {
    QAccessible::Role role = QAccessible::Button;
    std::function<QString()> name;
    QString description;
    QString key;                    // the key map's key for the same command, as the help names it
    std::function<void()> press;    // empty: nothing to press
    std::function<bool()> checked;  // empty: not checkable
    std::function<bool()> disabled;
    // A running time: name changes are told at most once a second.
    bool running = false;
    // A part of another control that is described there (an option box beside its caption):
    // told as not shown, so that a screen reader passes over it.
    bool hidden = false;
    AccessibleValue value;  // used when value.value is set
    AccessibleCells cells;  // used when cells.count is set
};

// Describes a widget of a player window; a widget with a press and a focus policy other than
// none also takes Space and Enter while the keyboard walk is on (see EnableKeyboardWalk).
void SetAccessible(QWidget* widget, AccessibleControl control);

// After a render: tells the screen reader of each described widget under `root` whose name,
// states or value changed since it was last told.
void NotifyAccessibleChanges(QWidget* root);

// Gives what would be told to the screen reader to `watcher` instead (an empty one ends
// that): the tests' view on platforms without a screen reader.
void WatchAccessibleEvents(std::function<void(QAccessibleEvent&)> watcher);

// The keyboard walk of a panel window: Tab and Shift+Tab move the focus between its controls
// and show a frame on the focused one; the first Tab shows the frame where the focus already
// is. While the frame shows, Space and Enter press the focused control; a mouse press in the
// window ends the walk, and then Space and Enter go to the window's key map as before.
void EnableKeyboardWalk(QWidget* window);

// Whether the keyboard walk of the widget's window is on.
bool KeyboardWalkOn(const QWidget* widget);

// The words a screen reader speaks for a time in milliseconds: "1 minute 20 seconds".
QString SpokenTime(long long milliseconds);

}  // namespace tavr
