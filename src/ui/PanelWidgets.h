// What the two player windows are built from: the window that handles its own background and
// the keys, lamps and captions whose colours come from the panel model, transport buttons and
// digit boxes that show the panel's faces and digits, and the conversion of the panel's Windows
// colour values.
#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "display/ButtonFaces.h"
#include "playback/Panel.h"
#include "ui/DisplayBox.h"

class QMimeData;

namespace tavr {

class WindowDoor;

// &H00BBGGRR, as the panel model keeps colours.
QColor ColourOf(std::int32_t windowsColour);

// The disc image a drag brings: one local .cue, .toc or .nrg file, nothing else; a text or a
// bundle of files is refused rather than guessed at.
std::optional<std::string> DroppedDiscImage(const QMimeData& data);

// What both borderless player windows share: the mouse on their own background and the keys.
// A left press on the background itself, not on a control, followed by a move drags the
// window (the left button alone; left and right together do not). Controls ignore mouse moves,
// so Qt hands those moves on to the window: the press decides, not the move, or a click on a
// button with a shaky hand would become a drag and be lost.
class PanelWindow : public QWidget {
    Q_OBJECT
  public:
    PanelWindow(WindowDoor& door, Qt::WindowFlags flags);

    // Starts the window manager's move of the window; tests put a recorder here.
    std::function<void()> startDrag;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // F1 opens the help, O the file dialog for a disc image, every other key goes to the
    // keyboard map.
    void keyPressEvent(QKeyEvent* event) override;
    // A disc image dropped on either window goes into the drive.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The right button pressed on the window's own background.
    virtual void BackgroundRightPress() {}

    WindowDoor& door_;

  private:
    bool OnBackground(const QMouseEvent& event) const;

    bool dragArmed_ = false;
};

// A label with a flat colour; clicks and double-clicks go to the given handlers.
class PanelLabel : public QLabel {
    Q_OBJECT
  public:
    explicit PanelLabel(QWidget* parent = nullptr);
    void SetBackColour(std::int32_t windowsColour);
    void SetForeColour(std::int32_t windowsColour);

    std::function<void()> onClick;
    std::function<void()> onDoubleClick;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A display box that also reports clicks: the transport buttons, and the digit boxes whose
// double-click opens the Title Editor.
class ClickBox : public DisplayBox {
    Q_OBJECT
  public:
    explicit ClickBox(QSize pixels, QWidget* parent = nullptr);

    std::function<void()> onClick;        // left button released over the box
    std::function<void()> onDoubleClick;  // after the click of the first press
    std::function<void(QMouseEvent*)> onPress;
    std::function<void(QMouseEvent*)> onMove;  // the mouse moved with a button held

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    bool afterDoubleClick_ = false;
};

// Brings a digit box up to its panel model: drawn again only when the engine drew it since
// `seen`, or when the contrast changed.
void RenderBox(ClickBox& box, const PanelBox& model, std::uint32_t& seen, bool contrastChanged,
               int contrast);
// A volume bar: a press and the drag after it go to the handlers with the pressed position in
// the bar, and the bar names the device it controls in its tool tip.
void RenderVolumeBar(ClickBox& bar, const PanelBox& model, const std::string& toolTip,
                     std::uint32_t& seen);

// Puts a transport button's face on it when the model's face differs from the one `shown`.
void RenderFace(ClickBox& button, const ButtonFace& face, ButtonFace& shown, FaceSet set);

}  // namespace tavr
