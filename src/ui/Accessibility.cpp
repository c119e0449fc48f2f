/*
 * Lets widgets drawn as pictures be described to screen readers and walked with the keyboard.
 * SetAccessible attaches a ControlNotes child to each widget, and a factory installed once turns
 * any widget with such a child into a ControlInterface; grid cells become CellInterface objects,
 * registered only when first asked for. NotifyAccessibleChanges compares each control with what
 * was last told and sends only the differences, either to a watcher or to the toolkit. The
 * keyboard walk is one flag per window: Tab focus switches it on, a mouse press switches it off
 * (through WalkEnder), and while it is on the focused control shows a FocusRing.
 */
#include "ui/Accessibility.h"

#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace tavr {

namespace {

// The shortest gap between two name changes told for a running control. For example, a change 300
// ms after the last one told waits 700 ms on the pending timer.
constexpr int kRunningEventGapMs = 1000;
// Kept as a property of the top-level window, so every control in that window shares one walk
// flag.
constexpr char kWalkProperty[] = "tavrKeyboardWalk";

// Drawn over the focused control while the keyboard walk is on: the controls are pictures,
// and the style's own focus frame would not be seen on their black and grey faces.
class FocusRing : public QWidget {
  public:
    // As a child of the control, the ring moves and ends with it. It lets mouse events through to
    // the control and never takes the focus itself.
    explicit FocusRing(QWidget* control) : QWidget(control) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName("FocusRing");
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The pen is 2 px once both sides are at least 16 px, and 1 px on smaller controls.
        const int pen = std::min(width(), height()) >= 16 ? 2 : 1;
        painter.setPen(
            QPen(QColor(0xFF, 0xD0, 0x00), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the rectangle is inset by half a pen to keep all of
        // it inside. For a 40x20 widget with a 2 px pen, the rect is (1, 1, 38, 18) and the stroke
        // covers 0 to 40.
        const qreal half = pen / 2.0;
        painter.drawRect(QRectF(half, half, width() - pen, height() - pen));
    }
};

// Declared here because the event filter of ControlNotes calls it before its definition.
void SetWalk(QWidget* anyInWindow, bool on);

// One watcher for the whole process. It stays empty until WatchAccessibleEvents sets it.
std::function<void(QAccessibleEvent&)>& Watcher() {
    static std::function<void(QAccessibleEvent&)> watcher;
    return watcher;
}

// Each event goes either to the watcher, when one is set, or to the toolkit, never to both.
void Tell(QAccessibleEvent& event) {
    if (Watcher()) {
        Watcher()(event);
    } else {
        QAccessible::updateAccessibility(&event);
    }
}

// The description of one widget, kept as its child object so that it ends with it; it also
// takes the widget's focus and key events for the keyboard walk.
class ControlNotes : public QObject {
  public:
    // The object name is how NotesOf finds these notes. The single-shot timer delivers a name
    // change that was held back for a running control.
    ControlNotes(QWidget* widget, AccessibleControl control)
        : QObject(widget), widget_(widget), control_(std::move(control)) {
        setObjectName("tavr_access");
        widget->installEventFilter(this);
        pending_.setSingleShot(true);
        connect(&pending_, &QTimer::timeout, this, [this] { TellName(); });
    }
    ~ControlNotes() override {
        // The cells are registered with the accessibility cache, which outlives the widget
        // only while the application runs.
        if (QCoreApplication::instance() == nullptr) return;
        // An id of 0 is a slot that child() has not filled yet, so there is nothing to delete for
        // it.
        for (QAccessible::Id id : cellIds_)
            if (id != 0) QAccessible::deleteAccessibleInterface(id);
    }

    const AccessibleControl& Control() const { return control_; }
    QWidget* Widget() const { return widget_; }
    std::vector<QAccessible::Id>& CellIds() { return cellIds_; }

    // A callback the control lacks counts as an empty name, not checked and not disabled.
    QString Name() const { return control_.name ? control_.name() : QString(); }
    bool Checked() const { return control_.checked && control_.checked(); }
    bool Disabled() const { return control_.disabled && control_.disabled(); }

    // The ring is made on first show only. Its geometry is set again on each show, so it follows
    // resizes of the control.
    void ShowRing(bool show) {
        if (show && ring_ == nullptr) ring_ = new FocusRing(widget_);
        if (ring_ == nullptr) return;
        if (show) {
            ring_->setGeometry(widget_->rect());
            ring_->raise();
            ring_->show();
        } else {
            ring_->hide();
        }
    }

    // Compares what the screen reader was last told with the widget now.
    void Notify() {
        // The first call only records a baseline, so a control's initial state is never announced
        // as a change.
        if (!told_) {
            told_ = true;
            name_ = Name();
            checked_ = Checked();
            disabled_ = Disabled();
            value_ = control_.value.value ? control_.value.value() : 0;
            cellsSeen_ = CellsSignature();
            return;
        }
        if (Name() != name_) {
            // If no name has been told yet, the whole gap counts as passed, so the first change is
            // told at once.
            const qint64 since = sinceName_.isValid() ? sinceName_.elapsed() : kRunningEventGapMs;
            // A running control gets at most one NameChanged per gap. The timer is not restarted
            // while it runs, and TellName reads the name at timeout, so the latest name is the one
            // told.
            if (control_.running && since < kRunningEventGapMs) {
                if (!pending_.isActive())
                    pending_.start(static_cast<int>(kRunningEventGapMs - since));
            } else {
                TellName();
            }
        }
        // A checked change and a disabled change in the same pass go out as one state-change
        // event.
        QAccessible::State changed;
        if (Checked() != checked_) {
            // A bool that differs can only be the other value, so flipping it stores the new
            // state.
            checked_ = !checked_;
            changed.checked = true;
        }
        if (Disabled() != disabled_) {
            disabled_ = !disabled_;
            changed.disabled = true;
        }
        if (changed.checked || changed.disabled) {
            QAccessibleStateChangeEvent event(widget_, changed);
            Tell(event);
        }
        // Only controls with a value getter send value events.
        if (control_.value.value) {
            const int value = control_.value.value();
            if (value != value_) {
                value_ = value;
                QAccessibleValueChangeEvent event(widget_, value);
                Tell(event);
            }
        }
        // The cells are compared as one signature string. Any change to a name, a check or the
        // current cell is told as ObjectReorder.
        if (control_.cells.count) {
            const QString cells = CellsSignature();
            if (cells != cellsSeen_) {
                cellsSeen_ = cells;
                QAccessibleEvent event(widget_, QAccessible::ObjectReorder);
                Tell(event);
            }
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) return false;
        switch (event->type()) {
            case QEvent::FocusIn: {
                const auto reason = static_cast<QFocusEvent*>(event)->reason();
                // Only Tab or Backtab focus turns the walk on. Focus gained by mouse or by code
                // shows the ring only if the walk is already on.
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                    SetWalk(widget_, true);
                ShowRing(KeyboardWalkOn(widget_));
                break;
            }
            case QEvent::FocusOut:
                ShowRing(false);
                break;
            case QEvent::KeyPress:
                // Returning true from KeyPress consumes the key.
                return KeyPress(*static_cast<QKeyEvent*>(event));
            default:
                break;
        }
        return false;
    }

  private:
    bool KeyPress(QKeyEvent& key) {
        // Shift and the keypad flag are ignored, so Shift+Tab still counts as a plain Tab.
        const bool plain =
            (key.modifiers() & ~Qt::KeypadModifier & ~Qt::ShiftModifier) == Qt::NoModifier;
        // While the walk is off, the first Tab is swallowed: the focus stays where it is and
        // becomes visible.
        if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && plain &&
            !KeyboardWalkOn(widget_)) {
            // The first Tab shows where the focus is instead of leaving that control unseen.
            SetWalk(widget_, true);
            ShowRing(true);
            return true;
        }
        const bool pressKey =
            key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
        // Space, Return and Enter press the control only during the walk, only with no modifiers
        // at all, and only if it has a press callback.
        if (!pressKey || key.modifiers() != Qt::NoModifier || !control_.press ||
            !KeyboardWalkOn(widget_))
            return false;  // the window's key map has it
        // Auto-repeats are swallowed without pressing again, so holding Space presses once.
        if (!key.isAutoRepeat()) control_.press();
        return true;
    }

    // This runs directly and from the timer. If the name has gone back to the one last told,
    // nothing is sent, and sinceName_ restarts only when a name is actually told.
    void TellName() {
        pending_.stop();
        const QString name = Name();
        if (name == name_) return;
        name_ = name;
        sinceName_.start();
        QAccessibleEvent event(widget_, QAccessible::NameChanged);
        Tell(event);
    }

    // Each cell adds its name, then '+' or '-' for checked, then '*' if it is current or a newline
    // otherwise. Two cells, "A" checked and current and "B" neither, give "A+*B-\n".
    QString CellsSignature() const {
        if (!control_.cells.count) return {};
        const AccessibleCells& cells = control_.cells;
        QString signature;
        const int count = cells.count();
        for (int i = 0; i < count; ++i) {
            signature += cells.name(i);
            signature += (cells.checked && cells.checked(i)) ? u'+' : u'-';
            signature += (cells.current && cells.current(i)) ? u'*' : u'\n';
        }
        return signature;
    }

    QWidget* widget_;
    AccessibleControl control_;
    QPointer<FocusRing> ring_;
    std::vector<QAccessible::Id> cellIds_;
    bool told_ = false;
    QString name_;
    bool checked_ = false, disabled_ = false;
    int value_ = 0;
    QString cellsSeen_;
    QElapsedTimer sinceName_;
    QTimer pending_;
};

// Only direct children are searched, so a widget never picks up a descendant's notes.
ControlNotes* NotesOf(const QObject* object) {
    return object->findChild<ControlNotes*>("tavr_access", Qt::FindDirectChildrenOnly);
}

// This does nothing if the window already has this value. Only the focused widget's ring is
// updated, and it shows only while that widget really has focus.
void SetWalk(QWidget* anyInWindow, bool on) {
    QWidget* window = anyInWindow->window();
    if (window->property(kWalkProperty).toBool() == on) return;
    window->setProperty(kWalkProperty, on);
    if (QWidget* focus = window->focusWidget()) {
        if (ControlNotes* notes = NotesOf(focus)) notes->ShowRing(on && focus->hasFocus());
    }
}

// One cell of a control's picture: a grid cell has no widget of its own.
class CellInterface : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // The widget is held by QPointer, so a cell outlives it harmlessly. The cell has no QObject of
    // its own.
    CellInterface(QWidget* widget, int index) : widget_(widget), index_(index) {}

    // A cell is invalid once its widget is gone or the widget has no notes any more.
    bool isValid() const override { return !widget_.isNull() && Notes() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return Parent() ? Parent()->window() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return Parent(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        // The cell count can shrink after a cell was registered. InRange keeps an old index from
        // reading past the current count.
        if (!isValid() || !InRange()) return {};
        if (t == QAccessible::Name) return Cells().name(index_);
        return {};
    }
    QRect rect() const override {
        if (!isValid() || !InRange()) return {};
        // The cells report rects in widget coordinates. Only the top-left corner is mapped to the
        // screen, and the size is kept.
        const QRect local = Cells().rect(index_);
        return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        if (!isValid() || !InRange()) return QAccessible::NoRole;
        return Cells().role(index_);
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid() || !InRange()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !widget_->isVisible();
        state.disabled = !widget_->isEnabled();
        if (Cells().checked) {
            state.checkable = true;
            state.checked = Cells().checked(index_);
        }
        if (Cells().current) {
            state.selectable = true;
            state.selected = Cells().current(index_);
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !InRange() || !Cells().actions) return {};
        return Cells().actions(index_);
    }
    QString localizedActionDescription(const QString& action) const override {
        if (!isValid() || !InRange() || !Cells().actionDescription) return {};
        return Cells().actionDescription(index_, action);
    }
    void doAction(const QString& action) override {
        // Only an action among the cell's current names is carried out.
        if (!isValid() || !InRange() || !actionNames().contains(action)) return;
        Cells().act(index_, action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    ControlNotes* Notes() const { return widget_ ? NotesOf(widget_) : nullptr; }
    const AccessibleCells& Cells() const { return Notes()->Control().cells; }
    // The index is never negative, because child() rejects negative ones before creating a cell.
    bool InRange() const { return index_ < Cells().count(); }
    QAccessibleInterface* Parent() const {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_) : nullptr;
    }

    QPointer<QWidget> widget_;
    int index_;
};

// The role is taken from the notes when the interface is made. Text, state and actions are read
// from the notes on each call.
class ControlInterface : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    ControlInterface(QWidget* widget, ControlNotes* notes)
        : QAccessibleWidget(widget, notes->Control().role), notes_(notes) {}

    QString text(QAccessible::Text t) const override {
        const AccessibleControl& c = notes_->Control();
        switch (t) {
            case QAccessible::Name:
                return notes_->Name();
            case QAccessible::Description:
                return c.description;
            case QAccessible::Value:
                // The value is given as decimal text, and is empty without a getter.
                return c.value.value ? QString::number(c.value.value()) : QString();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const AccessibleControl& c = notes_->Control();
        if (c.checked) {
            state.checkable = true;
            state.checked = notes_->Checked();
        }
        if (notes_->Disabled()) state.disabled = true;
        if (c.hidden) state.invisible = true;
        // A button that stays down (Pause, the Mixer lamp) is told as pressed, too.
        if (c.checked && c.role == QAccessible::Button) state.pressed = state.checked;
        return state;
    }

    // The focus frame is a child widget of its own, not a part of the control.
    int childCount() const override { return Cells() ? Cells()->count() : 0; }
    // The ids are kept in the notes, so the same cell gives the same interface every time. It is
    // registered on first request and lives until the notes are destroyed.
    QAccessibleInterface* child(int index) const override {
        if (!Cells() || index < 0 || index >= Cells()->count()) return nullptr;
        auto& ids = notes_->CellIds();
        // The vector grows with zeros up to the requested index.
        if (ids.size() <= static_cast<std::size_t>(index)) ids.resize(index + 1, 0);
        if (ids[index] == 0)
            ids[index] =
                QAccessible::registerAccessibleInterface(new CellInterface(widget(), index));
        return QAccessible::accessibleInterface(ids[index]);
    }
    // This is a linear search, and calling child() creates cell interfaces along the way.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    // x and y are screen coordinates. The first cell whose rect holds the mapped point is
    // returned.
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!Cells()) return nullptr;
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < Cells()->count(); ++i)
            if (Cells()->rect(i).contains(local)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    // The value interface is offered only when the control has a value getter.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && notes_->Control().value.value)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QStringList actionNames() const override {
        QStringList names;
        const AccessibleControl& c = notes_->Control();
        if (c.press) names << pressAction();
        if (c.value.step) names << increaseAction() << decreaseAction();
        names << QAccessibleWidget::actionNames();
        return names;
    }
    void doAction(const QString& action) override {
        const AccessibleControl& c = notes_->Control();
        if (action == pressAction() && c.press) {
            c.press();
        } else if (action == increaseAction() && c.value.step) {
            c.value.step(1);
        } else if (action == decreaseAction() && c.value.step) {
            // A step of 1 raises the value, and a step of 0 lowers it.
            c.value.step(0);
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() && !notes_->Control().key.isEmpty())
            return {notes_->Control().key};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

    // QAccessibleValueInterface
    QVariant currentValue() const override { return notes_->Control().value.value(); }
    // The value is clamped before it is set. With a maximum of 100, 150 becomes 100. Without a
    // setter nothing happens.
    void setCurrentValue(const QVariant& value) override {
        const AccessibleValue& v = notes_->Control().value;
        if (v.setValue) v.setValue(std::clamp(value.toInt(), v.minimum, v.maximum));
    }
    QVariant maximumValue() const override { return notes_->Control().value.maximum; }
    QVariant minimumValue() const override { return notes_->Control().value.minimum; }
    QVariant minimumStepSize() const override { return notes_->Control().value.stepSize; }

  private:
    const AccessibleCells* Cells() const {
        return notes_->Control().cells.count ? &notes_->Control().cells : nullptr;
    }

    ControlNotes* notes_;
};

// Null for widgets without notes lets the toolkit fall back to its own interfaces.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    ControlNotes* notes = NotesOf(object);
    if (notes == nullptr) return nullptr;
    return new ControlInterface(static_cast<QWidget*>(object), notes);
}

// Ends the walk on any mouse press in the window, on a control or not.
class WalkEnder : public QObject {
  public:
    using QObject::QObject;

  protected:
    // This returns false, so the press still reaches its target. It only sees widgets it was
    // installed on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
            SetWalk(static_cast<QWidget*>(watched), false);
        return false;
    }
};

}  // namespace

void SetAccessible(QWidget* widget, AccessibleControl control) {
    // The static initialiser installs the factory once per process, on the first call.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
    // Describing a widget again replaces its notes. Deleting the old notes also deletes the cell
    // interfaces they registered.
    delete NotesOf(widget);
    new ControlNotes(widget, std::move(control));
    // The toolkit may have made an interface for the widget before it was described (a
    // label's, as its text was set): it is dropped, so that the next question reaches the
    // factory.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void NotifyAccessibleChanges(QWidget* root) {
    // Nothing is compared while no assistive technology is active and no watcher is set.
    if (!QAccessible::isActive() && !Watcher()) return;
    if (ControlNotes* own = NotesOf(root)) own->Notify();
    // findChildren searches recursively, so every described descendant of root is checked, and
    // root itself just before.
    for (ControlNotes* notes : root->findChildren<ControlNotes*>("tavr_access"))
        notes->Notify();
}

void WatchAccessibleEvents(std::function<void(QAccessibleEvent&)> watcher) {
    Watcher() = std::move(watcher);
}

// Only widgets that exist at this call get the filter. A press on a widget added later does not
// end the walk. The ender is owned by the window.
void EnableKeyboardWalk(QWidget* window) {
    auto* ender = new WalkEnder(window);
    window->installEventFilter(ender);
    for (QWidget* child : window->findChildren<QWidget*>())
        child->installEventFilter(ender);
}

bool KeyboardWalkOn(const QWidget* widget) {
    return widget->window()->property(kWalkProperty).toBool();
}

// Negative times count as 0, and seconds are truncated. 125000 gives "2 minutes 5 seconds", 60000
// gives "1 minute", and 1999 gives "1 second".
QString SpokenTime(long long milliseconds) {
    const long long seconds = std::max(0LL, milliseconds) / 1000;
    const long long minutes = seconds / 60, rest = seconds % 60;
    auto count = [](long long n, const char* one, const char* many) {
        return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
    };
    if (minutes == 0) return count(rest, "second", "seconds");
    if (rest == 0) return count(minutes, "minute", "minutes");
    return count(minutes, "minute", "minutes") + " " + count(rest, "second", "seconds");
}

}  // namespace tavr
