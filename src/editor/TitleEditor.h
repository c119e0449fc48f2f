// The Title Editor window: shows its EditorModel and hands the user's edits to it. The player
// opens and closes it through the engine's ToggleWindow; the window tells the player when the
// record of the disc in the drive was saved and when it closed by its own means.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "editor/EditorModel.h"
#include "playback/ToolWindows.h"

class QDialog;

namespace tavr {

class DisplayBox;
class FindDialog;
class LookUpButton;
class PanelLabel;
class Settings;
class WindowDoor;
struct ToolWindowServices;

// The message boxes of the editor; tests answer them instead of a user.
struct EditorDialogs {
    // A question with Yes and No; true for Yes.
    std::function<bool(const QString& title, const QString& text, bool defaultNo)> ask;
    std::function<void(const QString& text)> message;
    // Runs the Find dialog modally; tests drive it themselves.
    std::function<int(QDialog& dialog)> exec;
};
EditorDialogs EditorMessageBoxes();

// What the editor needs of the program around it.
struct EditorHost {
    // Runs a user action that may ask a question to its end before any engine event: status
    // ticks that come while the question waits run after it.
    std::function<void(const std::function<void()>& action)> runAlone;
    std::function<void()> reloadPending;  // the record of the disc in the drive was written
    std::function<void()> closedByUser;   // the window was closed by its own means
    std::function<void()> ripDisc;  // "Rip to FLAC…": the disc in the drive, not the one on view
};

// The track list: the mouse-up and key-up it reports come after the list has handled them,
// so the marks they read are the ones the user sees. Only the release of a press the list
// itself received counts: the Enter or Esc that answers a question box, or a double-click that
// closes the Find dialog, ends over the list once the box is gone, and is no selection.
class TrackListBox : public QListWidget {
    Q_OBJECT
  public:
    using QListWidget::QListWidget;
    std::function<void()> onUp;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QSet<int> keysDown_;
    bool mouseDown_ = false;
};

class TitleEditor : public QWidget, public TitleEditorView {
    Q_OBJECT
  public:
    TitleEditor(EditorHost host, CdAudioDevice& device, TitleDatabase& database,
                const Settings& settings, EditorDialogs dialogs = EditorMessageBoxes());
    ~TitleEditor() override;

    // TitleEditorView: Load and show; the save question, the position written, closed.
    void Show() override;
    void Unload() override;

    EditorModel& Model() { return model_; }
    bool Open() const { return open_; }

    // The controls, for tests that click and type as a user does.
    QLineEdit* CDInfo(int i) const { return cdInfo_[static_cast<std::size_t>(i)]; }
    QListWidget* TrackList() const { return trackList_; }
    PanelLabel* ChangeTrack(int i) const { return changeTrack_[static_cast<std::size_t>(i)]; }
    PanelLabel* ListMode(int i) const { return listMode_[static_cast<std::size_t>(i)]; }
    PanelLabel* CDType(int i) const { return cdType_[static_cast<std::size_t>(i)]; }
    PanelLabel* YCDMode(int i) const { return ycdMode_[static_cast<std::size_t>(i)]; }
    PanelLabel* YCDMControl(int i) const { return ycdmControl_[static_cast<std::size_t>(i)]; }
    PanelLabel* SelectCD(int i) const { return selectCD_[static_cast<std::size_t>(i)]; }
    PanelLabel* Changes(int i) const { return changes_[static_cast<std::size_t>(i)]; }
    PanelLabel* StartMode(int i) const { return startMode_[static_cast<std::size_t>(i)]; }
    PanelLabel* StartRoller(int i) const { return startRoller_[static_cast<std::size_t>(i)]; }
    PanelLabel* ArtistCaption() const { return artistCaption_; }
    DisplayBox* Info(int i) const { return info_[static_cast<std::size_t>(i)]; }
    FindDialog* OpenFindDialog() const { return find_; }
    LookUpButton* LookUp() const { return lookUp_; }
    PanelLabel* LookUpCommand() const { return lookUpCommand_; }
    PanelLabel* RipCommand() const { return ripCommand_; }

    // The Select CD commands, as their clicks run them.
    void SelectCDClick(int index);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void Build();
    // Names, roles and press actions of the drawn commands and option boxes, for a screen
    // reader and the keyboard.
    void DescribeControls();
    void Render();
    void RenderTexts();
    void RenderList();
    void RenderLine(int line);
    void RenderNumbers();
    void Edited(int box, const QString& text);
    void Enter(int box);
    void TrackListUp();
    void Find();
    void RunAlone(const std::function<void()>& action);
    // TitleEditTop and TitleEditLeft, where the desktop tells the window's place.
    void StorePosition();

    EditorHost host_;
    CdAudioDevice& device_;
    TitleDatabase& database_;
    const Settings& settings_;
    EditorDialogs dialogs_;
    EditorModel model_;
    bool open_ = false;
    bool unloading_ = false;
    bool dragArmed_ = false;
    bool toldCodePage_ = false;  // about characters the file cannot hold, once a window
    FindDialog* find_ = nullptr;

    std::array<QLineEdit*, 4> cdInfo_{};
    TrackListBox* trackList_ = nullptr;
    PanelLabel* artistCaption_ = nullptr;
    std::array<PanelLabel*, 4> changeTrack_{};
    std::array<PanelLabel*, 2> listMode_{}, listMSel_{};
    std::array<PanelLabel*, 2> cdType_{}, cdtSel_{};
    std::array<PanelLabel*, 6> ycdMode_{}, ycdmControl_{};
    std::array<PanelLabel*, 6> selectCD_{};
    std::array<PanelLabel*, 2> changes_{};
    std::array<PanelLabel*, 2> startMode_{}, startMSel_{};
    std::array<PanelLabel*, 2> startRoller_{};
    std::array<DisplayBox*, 5> info_{};
    LookUpButton* lookUp_ = nullptr;
    PanelLabel* lookUpCommand_ = nullptr;
    PanelLabel* ripCommand_ = nullptr;
};

// The editor on the player: its actions wait for no engine event, its saves of the disc in the
// drive make the player read the record again, and its own close unlocks the player.
std::unique_ptr<TitleEditor> MakeTitleEditor(const ToolWindowServices& services,
                                             EditorDialogs dialogs = EditorMessageBoxes());

}  // namespace tavr
