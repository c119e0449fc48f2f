/*
 * Builds the main player window and passes every user input on to the engine through the door. The
 * constructor lays out a grey, frameless, fixed-size form with two black panels: the display (nine
 * status boxes, the CD state line, the volume bar, the Mixer lamp and the jump grid) and the play
 * modes (six captions with lamps and the small-player button). Below them sit the title box and
 * eleven control buttons. Each click, press or drag becomes an engine action through door_.Run,
 * and the engine's answer comes back through Render. Render compares each part with what it last
 * drew and repaints only what changed.
 */
#include "ui/PlayerWindow.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "display/ButtonFaces.h"
#include "playback/Player.h"
#include "playback/ToolWindows.h"
#include "ui/Accessibility.h"
#include "ui/PlayerAccess.h"
#include "ui/WindowDoor.h"

namespace tavr {

namespace {

constexpr QRgb kFormGrey = 0x404040;  // &H404040

// Panel captions: small, bold, a muted green that reads as printed on the glass.
QFont CaptionFont(int pixelSize = 7) {
    // The CD state line in Render starts from this font too and shrinks it when a desktop
    // substitutes a wider face.
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Positions are raw pixels within the parent. The label ignores the mouse, so a click on a caption
// reaches the box or panel beneath it.
QLabel* Caption(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setFont(CaptionFont());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(0x4F, 0xA8, 0x5A));
    label->setPalette(p);
    label->move(x, y);
    label->adjustSize();
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Unlike Caption, every coordinate here goes through Pixels. The background fill is needed for the
// black Window colour to be painted at all.
QWidget* BlackPanel(QWidget* parent, int left, int top, int width, int height) {
    auto* panel = new QWidget(parent);
    panel->setGeometry(Pixels(left), Pixels(top), Pixels(width), Pixels(height));
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, Qt::black);
    panel->setPalette(p);
    panel->setAutoFillBackground(true);
    return panel;
}

// A press maps to one bit value: left 1, right 2, middle 4. Any other button, such as a side
// button, gives 0.
int ButtonCode(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 4;
        default:
            return 0;
    }
}

// The modifiers combine as bits: Shift with Alt gives 1 | 4 = 5. Meta is not counted.
int ShiftCode(Qt::KeyboardModifiers modifiers) {
    int shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= 1;
    if (modifiers & Qt::ControlModifier) shift |= 2;
    if (modifiers & Qt::AltModifier) shift |= 4;
    return shift;
}

}  // namespace

PlayerWindow::PlayerWindow(WindowDoor& door)
    : PanelWindow(door, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint) {
    setObjectName("CDPlayer");
    setWindowTitle("Tavrine");
    setFixedSize(Pixels(6855), Pixels(3240));
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(kFormGrey));
    setPalette(p);
    setAutoFillBackground(true);

    controlBox_ = BlackPanel(this, 120, 120, 5595, 1695);
    controlBox_->setObjectName("ControlBox");
    // The filter lets a double-click on the panel's own background reach eventFilter, where it
    // opens the Title Editor.
    controlBox_->installEventFilter(this);
    BuildDisplayPanel(controlBox_);

    QWidget* modes = BlackPanel(this, 5760, 120, 975, 1695);
    modes->setObjectName("Picture1");
    BuildModePanel(modes);

    trackTitle_ = new QLineEdit(this);
    trackTitle_->setObjectName("TrackTitle");
    trackTitle_->setGeometry(Pixels(120), Pixels(1850), Pixels(6615), Pixels(360));
    trackTitle_->setAlignment(Qt::AlignCenter);
    trackTitle_->setReadOnly(true);
    // A read-only box would swallow a dragged disc image that the window takes.
    trackTitle_->setAcceptDrops(false);
    trackTitle_->setFrame(false);
    trackTitle_->setCursor(Qt::ArrowCursor);
    QFont titleFont("Liberation Sans");  // metric twin of Arial
    titleFont.setPixelSize(14);
    trackTitle_->setFont(titleFont);
    QPalette tp = trackTitle_->palette();
    tp.setColor(QPalette::Base, Qt::black);
    tp.setColor(QPalette::Text, QColor(0, 0xC0, 0));  // &H00C000
    tp.setColor(QPalette::Disabled, QPalette::Base, Qt::black);
    tp.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0xC0, 0));
    trackTitle_->setPalette(tp);
    // The filter handles two things: the focus this box gives away, and its left double-click.
    trackTitle_->installEventFilter(this);

    // Transport buttons 0..9 in a row, the Exit button 10 at the left below the title box.
    for (int i = 0; i <= 9; ++i) {
        // Button 0 takes its size from the close-tray face and the others from their own index.
        // The x offset is raw pixels, so button 3 sits at 64 + 39 * 3 = 181.
        auto* button = new ClickBox(ControlFaceSize(i == 0 ? kCloseTrayFace : i), this);
        button->move(64 + 39 * i, Pixels(2505));
        control_[i] = button;
    }
    control_[10] = new ClickBox(ControlFaceSize(10), this);
    control_[10]->move(Pixels(120), Pixels(2625));
    for (int i = 0; i <= 10; ++i) {
        control_[i]->setObjectName(QString("Control%1").arg(i));
        control_[i]->setCursor(Qt::PointingHandCursor);
        // The window keeps no transport state of its own: a click on button i is only
        // ControlClick(i), run by the engine through the door.
        control_[i]->onClick = [this, i] { door_.Run([i](Player& p) { p.ControlClick(i); }); };
        control_[i]->onDoubleClick = [this, i] {
            door_.Run([i](Player& p) { p.ControlDoubleClick(i); });
        };
        // RenderFace compares each button's face in the panel with this record; it starts at a
        // face index of -1 before the first Render.
        faceShown_[i] = ButtonFace{false, -1};
    }

    auto* version = new QLabel("Tavrine v2.10", this);
    version->setObjectName("VersionString");
    QFont vf = CaptionFont(9);
    version->setFont(vf);
    QPalette vp = version->palette();
    vp.setColor(QPalette::WindowText, QColor(0xB0, 0xB0, 0xB0));
    version->setPalette(vp);
    version->move(Pixels(1200), Pixels(3060) - 1);
    version->adjustSize();
    version->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The title box is passed over by Tab: it gives its focus away (see eventFilter).
    trackTitle_->setFocusPolicy(Qt::ClickFocus);
    // This runs last because it describes the child controls built above.
    DescribePlayerWindow(*this, door_);
}

// Box positions are raw pixels within the panel. Each caption sits 10 pixels above its box, so
// TRACK is drawn at (8, 4) for a box at (8, 14).
void PlayerWindow::BuildDisplayPanel(QWidget* panel) {
    struct BoxPlace {
        QSize size;
        int x, y;
        const char* caption;
    };
    // Status(0..8): track, position, remaining, track total, CD position, CD total, track
    // count, selected time, selected count.
    const BoxPlace places[9] = {
        {kBigNumberBox, 8, 14, "TRACK"},         {kBigTimeBox, 46, 14, "POSITION"},
        {kSmallTimeBox, 124, 14, "REMAINING"},   {kSmallTimeBox, 186, 14, "OF  TOTAL"},
        {kSmallTimeBox, 124, 52, "CD POSITION"}, {kSmallTimeBox, 186, 52, "FROM  TOTAL"},
        {kSmallNumberBox, 248, 14, "TRACKS"},    {kSmallTimeBox, 248, 52, "SELECTED"},
        {kSmallNumberBox, 302, 52, "TRACKS"},
    };
    for (int i = 0; i < 9; ++i) {
        auto* box = new ClickBox(places[i].size, panel);
        box->setObjectName(QString("Status%1").arg(i));
        box->move(places[i].x, places[i].y);
        // A double-click on any status box does the same as one on the panel background or the
        // title box in eventFilter.
        box->onDoubleClick = [this] { door_.Run([](Player& p) { p.DisplayDoubleClick(); }); };
        // As the buddy, the caption names its box for keyboard and accessibility use.
        Caption(panel, places[i].caption, places[i].x, places[i].y - 10)->setBuddy(box);
        status_[i] = box;
    }
    // This box receives the focus that the title box hands on in eventFilter.
    status_[0]->setFocusPolicy(Qt::ClickFocus);

    cdStatus_ = new QLabel("NO CD IN DRIVE", panel);
    cdStatus_->setObjectName("CDStatus");
    // As wide as the room before the CD POSITION box: the longest state, "CD DRIVE NOT READY",
    // needs 109 pixels in DejaVu Sans Bold.
    cdStatus_->setGeometry(8, 50, 114, 14);
    cdStatus_->setFont(CaptionFont(9));
    QPalette sp = cdStatus_->palette();
    sp.setColor(QPalette::WindowText, QColor(0xE0, 0xB0, 0x00));
    cdStatus_->setPalette(sp);
    cdStatus_->installEventFilter(this);

    volume_ = new ClickBox(kVolumeBarBox, panel);
    volume_->setObjectName("Volume");
    volume_->move(352, 6);
    // The right button alone opens or closes the Mixer; any other press sets the volume, and
    // so does a move with any buttons but the right one alone.
    volume_->onPress = [this](QMouseEvent* event) {
        // Accepting the press keeps it from travelling on to the parent widget.
        event->accept();
        // Only the right button held alone counts here: right plus left held together sets the
        // volume like any other press.
        if (event->buttons() == Qt::RightButton) {
            door_.Run([](Player& p) { p.VolumeRightPress(); });
            return;
        }
        const QPoint at = event->position().toPoint();
        // The bar's size is taken at the moment of the press, so the engine can turn the click
        // point into a level without asking the widget.
        const int width = volume_->width(), height = volume_->height();
        door_.Run([at, width, height](Player& p) {
            p.VolumeBarPress(Player::kMainVolumeLine, at.x(), width, at.y(), height);
        });
    };
    volume_->onMove = [this](QMouseEvent* event) {
        // A drag with only the right button held does nothing, matching the press rule above.
        if (event->buttons() == Qt::RightButton) return;
        const int y = event->position().toPoint().y(), height = volume_->height();
        door_.Run([y, height](Player& p) { p.VolumeBarDrag(Player::kMainVolumeLine, y, height); });
    };
    // The bar is drawn once here, before the first Render gives it a level.
    DrawVolumeBar(*volume_);

    yDisplay2_ = new PanelLabel(panel);
    yDisplay2_->setObjectName("YDisplay2");
    yDisplay2_->setGeometry(354, 104, 9, 5);
    yDisplay2_->SetBackColour(colour::kLampClosed);
    yDisplay2_->setToolTip("Mixer");
    yDisplay2_->onClick = [this] {
        door_.Run([](Player& p) { p.LampClick(LampOf(ToolWindow::kMixer)); });
    };

    jump_ = new ClickBox(kJumpGridBox, panel);
    jump_->setObjectName("Jump");
    jump_->move(4, 84);
    jump_->setCursor(Qt::PointingHandCursor);
    jump_->onPress = [this](QMouseEvent* event) {
        const QPointF at = event->position();
        // button() is the single button that caused this press, not the set of buttons held, so
        // ButtonCode always gets exactly one button.
        const int button = ButtonCode(event->button());
        const int shift = ShiftCode(event->modifiers());
        const auto x = static_cast<float>(at.x());
        const auto y = static_cast<float>(at.y());
        // Values are captured by copy: an action that arrives while another runs waits until that
        // one ends, and the event may be gone by then.
        door_.Run([=](Player& p) { p.JumpMouseDown(button, shift, x, y); });
        event->accept();
    };
    Caption(panel, "TRACKS  01-24 / 25-40", 8, 74);
    Caption(panel, "BOOKMARKS", 236, 74);
}

void PlayerWindow::BuildModePanel(QWidget* panel) {
    auto* size = new ClickBox(QSize(12, 9), panel);
    size->setObjectName("SizeButton");
    // The button is 12×9 pixels at the panel's top right, 15 pixels in from the right edge.
    size->move(panel->width() - 15, 3);
    size->setToolTip("Small player");
    size->setCursor(Qt::PointingHandCursor);
    {
        // The face is a dark fill with a light bar two rows high, across columns 2 to 9 of rows 6
        // and 7.
        QImage face(12, 9, QImage::Format_RGB32);
        face.fill(QColor(0x30, 0x30, 0x30));
        for (int x = 2; x < 10; ++x)
            face.setPixel(x, 6, qRgb(0xC0, 0xC0, 0xC0));
        for (int x = 2; x < 10; ++x)
            face.setPixel(x, 7, qRgb(0xC0, 0xC0, 0xC0));
        DrawPicture(*size, face);
    }
    // 1 asks the door for the small player.
    size->onClick = [this] { door_.SwitchPlayer(1); };

    Caption(panel, "PLAY MODE", 4, 3);
    struct ModePlace {
        int index;
        int y;
        const char* caption;
    };
    Caption(panel, "ALL TRACKS", 4, 27);
    Caption(panel, "SELECTED", 4, 63);
    // The index is the engine's mode number, and y is the row in raw panel pixels.
    const ModePlace places[6] = {
        {0, 14, "Single"},   {1, 37, "In Order"}, {2, 49, "Random"},
        {3, 73, "In Order"}, {4, 85, "Random"},   {5, 100, "Cyclic"},
    };
    QFont font = CaptionFont(9);
    font.setBold(false);
    for (const auto& place : places) {
        // The caption's row holds its lamp: one control with one name for a screen reader and
        // one frame for the keyboard, its text where it always was.
        auto* caption = new PanelLabel(panel);
        caption->setObjectName(QString("YCDMControl%1").arg(place.index));
        caption->setText(place.caption);
        caption->setFont(font);
        caption->SetForeColour(colour::kWhite);
        caption->setGeometry(3, place.y, 61, 11);
        // The left margin leaves room for the lamp drawn inside the caption at x 2 to 8.
        caption->setContentsMargins(13, 0, 0, 0);
        caption->setCursor(Qt::PointingHandCursor);
        // The caption and its lamp both run ModeLampClick(i), so a click anywhere on the row has
        // the same effect.
        caption->onClick = [this, i = place.index] {
            door_.Run([i](Player& p) { p.ModeLampClick(i); });
        };

        auto* lamp = new PanelLabel(caption);
        lamp->setObjectName(QString("YCDMode%1").arg(place.index));
        lamp->setGeometry(2, 3, 7, 5);
        // This is only the starting colour; every Render sets the lamp from panel.YCDMode.
        lamp->SetBackColour(place.index == 5 ? colour::kDarkYellow : colour::kDarkGreen);
        lamp->onClick = [this, i = place.index] {
            door_.Run([i](Player& p) { p.ModeLampClick(i); });
        };
        // Both arrays are indexed by the mode number, which is what Render's loop from 0 to 5
        // relies on.
        yCDMode_[place.index] = lamp;
        yCDMControl_[place.index] = caption;
    }
}

void PlayerWindow::SetTitleBoxEnabled(bool enabled) {
    trackTitle_->setEnabled(enabled);
}

void PlayerWindow::SetOnTop(bool onTop) {
    // A z-order change only: the window stays where it is and keeps its size.
    const bool visible = isVisible();
    // Changing a window flag hides a visible window in Qt, so it is shown again, but only when it
    // was showing before.
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) show();
}

void PlayerWindow::Render(const Panel& panel, int contrast) {
    // A contrast change forces the status boxes and the jump grid to redraw even when their own
    // data is unchanged.
    const bool contrastChanged = contrast != contrastShown_;
    for (int i = 0; i < 9; ++i)
        RenderBox(*status_[i], panel.Status[i], statusSeen_[i], contrastChanged, contrast);

    // The grid is redrawn only when the engine's draw counter has moved since the last draw, or
    // when the contrast changed.
    if (panel.Jump.drawCount != jumpSeen_ || contrastChanged) {
        jumpSeen_ = panel.Jump.drawCount;
        DrawJumpGrid(*jump_, panel.Jump.trackCount, panel.Jump.currentTrack, panel.Jump.bookmarks,
                     panel.Jump.trackSelected);
    }
    // The new contrast is stored only after both the boxes and the grid have used the old value to
    // detect the change.
    contrastShown_ = contrast;
    RenderVolumeBar(*volume_, panel.Volume, panel.VolumeToolTip, volumeSeen_);

    for (int i = 0; i <= 10; ++i)
        RenderFace(*control_[i], panel.Control[i], faceShown_[i], FaceSet::Main);

    for (int i = 0; i < 6; ++i) {
        yCDMode_[i]->SetBackColour(panel.YCDMode[i].backColour);
        yCDMControl_[i]->SetForeColour(panel.YCDMControl[i].foreColour);
    }
    yDisplay2_->SetBackColour(panel.YDisplay[2]);

    // The font is fitted again only when the text changes; otherwise the label is left untouched.
    if (cdStatus_->text() != QString::fromStdString(panel.CDStatus)) {
        const QString status = QString::fromStdString(panel.CDStatus);
        // A font of other measures than the one the label was made for (a desktop without
        // DejaVu Sans falls back to another) draws smaller rather than cutting the last letter.
        QFont font = CaptionFont(9);
        // For example, with 113 pixels of room, the size drops from 9 one step at a time until the
        // text fits. It never goes below 6, even if the text still does not fit.
        const int room = cdStatus_->contentsRect().width() - 1;
        while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(status) > room)
            font.setPixelSize(font.pixelSize() - 1);
        cdStatus_->setFont(font);
        cdStatus_->setText(status);
        // The label is painted at once rather than at the next paint event.
        cdStatus_->repaint();
    }
    const QString title = QString::fromStdString(panel.TrackTitle);
    // The text is set only when it differs, so an unchanged title is left as it is.
    if (trackTitle_->text() != title) trackTitle_->setText(title);
    const QString caption = QString::fromStdString(panel.Caption);
    if (windowTitle() != caption) setWindowTitle(caption);
    // The window keeps the address of the panel it last drew, not a copy of it.
    shown_ = &panel;
    // Accessibility tools are told of changes after every control holds its new state.
    NotifyAccessibleChanges(this);
}

void PlayerWindow::BackgroundRightPress() {
    door_.Run([](Player& p) { p.BackgroundRightPress(); });
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    // The reason is read and then reset, so the next close without a reason set beforehand counts
    // as one from the window.
    const int reason = closeReason_;
    closeReason_ = kCloseFromWindow;
    // When the door answers false, for example because the exit question was declined, ignoring
    // the event keeps the window open.
    if (door_.CloseRequested(reason)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void PlayerWindow::changeEvent(QEvent* event) {
    // The base class handles the change first. Then every window-state change, minimising
    // included, is reported to the door.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) door_.MainWindowStateChanged();
}

bool PlayerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trackTitle_ && event->type() == QEvent::FocusIn) {
        // The title box never keeps the focus: no caret, no editing.
        status_[0]->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The title box opens the Title Editor as the display panel does.
    if ((watched == controlBox_ || watched == cdStatus_ || watched == trackTitle_) &&
        event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        door_.Run([](Player& p) { p.DisplayDoubleClick(); });
        // Consuming the event keeps the watched widget from also acting on the double-click, such
        // as the line edit selecting a word.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavr
