/*
 * Builds the Mixer window from a fixed layout table and turns each user action on it into a call
 * on the Player, run through the WindowDoor: presses and drags on a bar, screen reader value
 * changes, presses on the background and the user's close. The engine answers through Render,
 * which redraws the seven bars from the panel's MixerVolume boxes. Load places the window from the
 * settings and marks it loaded. Unload, for the program's end, stores the place and lets the close
 * through, while a user's close becomes a hide.
 */
#include "mixer/MixerWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

#include "common/NumberText.h"
#include "display/Drawing.h"
#include "playback/Player.h"
#include "ui/Accessibility.h"
#include "ui/WindowDoor.h"
#include "ui/WindowPlace.h"

namespace tavr {

namespace {

// Settings keep positions in twips; dividing by this gives pixels, and multiplying turns pixels
// back into twips.
constexpr int kTwipsPerPixel = 15;
constexpr QRgb kFormGrey = 0x404040;  // &H404040
constexpr QSize kMixerBar{15, 95};

// Bars, their labels and groups, as the window lays them out: each group a frame with its
// caption, each bar a column with its label below.
struct BarPlace {
    int bar;
    const char* label;
};
struct GroupPlace {
    const char* caption;
    int x, width;
    std::array<BarPlace, 4> bars;
    int count;
};
constexpr int kColumn = 38;  // pixels from one bar to the next
constexpr int kGap = 6;      // between the groups and around them
constexpr int kGroupTop = 2;
constexpr int kBarTop = 15;
// A group is as wide as its columns plus 8 pixels: 4 bars give 160, 2 give 84 and 1 gives 46.
constexpr int GroupWidth(int bars) {
    return bars * kColumn + 8;
}
// Each group starts one gap after the one before: Internal at 6, External at 172 and Master at
// 262, so Master ends at 308, inside the 315-pixel width. Bar numbers 0 to 6 each appear once, so
// every slot of bars_ gets a bar.
constexpr std::array<GroupPlace, 3> kGroups = {{
    {"Internal", kGap, GroupWidth(4), {{{0, "Wave"}, {1, "MIDI"}, {2, "CD"}, {6, "Spkr"}}}, 4},
    {"External", 2 * kGap + GroupWidth(4), GroupWidth(2), {{{3, "Line In"}, {4, "Mic"}}}, 2},
    {"Master", 3 * kGap + GroupWidth(4) + GroupWidth(2), GroupWidth(1), {{{5, "MSTR"}}}, 1},
}};

QFont LabelFont() {
    QFont font("DejaVu Sans");
    font.setPixelSize(9);
    return font;
}

QLabel* GreyLabel(QWidget* parent, const QString& text, QColor colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(LabelFont());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

MixerWindow::MixerWindow(WindowDoor& door, const Settings& settings)
    : PanelWindow(door, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      settings_(settings) {
    setObjectName("Mixer");
    setWindowTitle("Multimedia Mixer");
    // 4815 x 2310 twips is the whole window; the frame and title bar take their share of it.
    setFixedSize(4815 / kTwipsPerPixel - 6, 2310 / kTwipsPerPixel - 26);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(kFormGrey));
    setPalette(p);
    setAutoFillBackground(true);

    // Groups take the height less a 2-pixel margin at top and bottom, 124 pixels. Each frame
    // starts 5 pixels below its caption, and the caption paints its own background, so it sits
    // across the frame's top edge.
    const int groupHeight = height() - 2 * kGroupTop;
    for (const GroupPlace& group : kGroups) {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette fp = frame->palette();
        fp.setColor(QPalette::WindowText, QColor(0x90, 0x90, 0x90));
        frame->setPalette(fp);
        frame->setGeometry(group.x, kGroupTop + 5, group.width, groupHeight - 5);
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        QLabel* caption = GreyLabel(this, group.caption, QColor(0xE0, 0xE0, 0xE0));
        caption->setAutoFillBackground(true);
        caption->move(group.x + 6, kGroupTop);
        caption->adjustSize();

        for (int i = 0; i < group.count; ++i) {
            const BarPlace& place = group.bars[static_cast<std::size_t>(i)];
            // Columns are 38 pixels apart, starting 4 pixels inside the group. The 15-pixel bar is
            // centred in its column, 11 pixels in (23 / 2 in integer division).
            const int columnX = group.x + 4 + i * kColumn;
            auto* bar = new ClickBox(kMixerBar, this);
            bar->setObjectName(QString("Volume%1").arg(place.bar));
            bar->move(columnX + (kColumn - kMixerBar.width()) / 2, kBarTop);
            bar->setCursor(Qt::PointingHandCursor);
            const int line = place.bar;
            // The press position and the bar's size are copied out while the event is still valid,
            // so the Player gets plain numbers together with the bar's number from the table.
            bar->onPress = [this, bar, line](QMouseEvent* event) {
                event->accept();
                const QPoint at = event->position().toPoint();
                const int width = bar->width(), height = bar->height();
                door_.Run([=](Player& player) {
                    player.VolumeBarPress(line, at.x(), width, at.y(), height);
                });
            };
            // A drag sends only the vertical position and the bar's height; x is not passed.
            bar->onMove = [this, bar, line](QMouseEvent* event) {
                const int y = event->position().toPoint().y(), height = bar->height();
                door_.Run([=](Player& player) { player.VolumeBarDrag(line, y, height); });
            };
            DrawVolumeBar(*bar);
            bars_[static_cast<std::size_t>(place.bar)] = bar;
            DescribeBar(*bar, place.label, line);

            QLabel* label = GreyLabel(this, place.label, QColor(0xC0, 0xC0, 0xC0));
            label->setAlignment(Qt::AlignHCenter);
            label->setGeometry(columnX, kBarTop + kMixerBar.height() + 2, kColumn, 11);
        }
    }
}

void MixerWindow::Render(const Panel& panel) {
    for (std::size_t i = 0; i < bars_.size(); ++i)
        RenderVolumeBar(*bars_[i], panel.MixerVolume[i], panel.MixerVolumeToolTip[i], seen_[i]);
    NotifyAccessibleChanges(this);
}

void MixerWindow::DescribeBar(ClickBox& bar, const QString& label, int line) {
    AccessibleControl slider;
    slider.role = QAccessible::Slider;
    slider.name = [label] { return label; };
    // The slider runs from 0 to 255, the range of one channel's high byte, and moves in steps of
    // 8.
    slider.value.maximum = 255;
    slider.value.stepSize = 8;
    // The louder channel of the volume the bar last showed.
    slider.value.value = [&bar] {
        // The bar's Tag holds the packed volume as a number, and bits 8 to 15 and 24 to 31 are the
        // high bytes of its two 16-bit halves. For example, 0x80004000 gives 64 and 128, so the
        // slider reads 128.
        const auto v = static_cast<std::uint32_t>(LongOfText(bar.Tag()));
        return static_cast<int>(std::max((v >> 8) & 0xFF, (v >> 24) & 0xFF));
    };
    // Both channels, at the height in the bar that reads back as the level.
    slider.value.setValue = [this, &bar, line](int level) {
        const int width = bar.width(), height = bar.height();
        // For a 95-pixel bar, level 128 gives 47.5, which rounds to 48, so y = 47. Level 255 gives
        // y = 0 at the top, and level 0 gives y = 95. The press lands in the bar's middle column.
        const int y = height - static_cast<int>(std::lround(level * height / 256.0));
        door_.Run(
            [=](Player& player) { player.VolumeBarPress(line, width / 2, width, y, height); });
    };
    bar.setFocusPolicy(Qt::TabFocus);
    SetAccessible(&bar, std::move(slider));
}

void MixerWindow::Load() {
    // The loaded mark is what lets Unload store the position; stored positions are in twips.
    loaded_ = true;
    move(static_cast<int>(settings_.MixerLeft() / kTwipsPerPixel),
         static_cast<int>(settings_.MixerTop() / kTwipsPerPixel));
    setWindowFlag(Qt::WindowStaysOnTopHint, settings_.MixerOnTop());
}

void MixerWindow::Show() {
    // A window the window manager minimised would be shown minimised again.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MixerWindow::Hide() {
    hide();
}

void MixerWindow::Unload() {
    if (!loaded_) return;
    // This is set before close() because close() runs closeEvent at once, and only this flag makes
    // closeEvent accept rather than hide.
    unloading_ = true;
    StorePosition();
    close();
}

void MixerWindow::StorePosition() {
    if (!WindowPlacesKnown()) return;  // the stored place stays (ui/WindowPlace.h)
    // Pixels go back to twips: an x of 100 is stored as 1500.
    settings_.WritePosition("Windows", "MixerTop", static_cast<float>(y() * kTwipsPerPixel));
    settings_.WritePosition("Windows", "MixerLeft", static_cast<float>(x() * kTwipsPerPixel));
}

void MixerWindow::mousePressEvent(QMouseEvent* event) {
    // This is decided before the base handler runs. Only a press that lands on no child widget,
    // and so on no bar, counts as a press on the background.
    const bool onBackground = childAt(event->position().toPoint()) == nullptr;
    PanelWindow::mousePressEvent(event);
    if (onBackground) door_.Run([](Player& player) { player.MixerBackgroundPress(); });
}

void MixerWindow::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    // The user's close only hides the Mixer: it stays loaded, with its bars, for the next X.
    event->ignore();
    hide();
    StorePosition();
    door_.Run([](Player& player) { player.MixerClosed(); });
}

}  // namespace tavr
