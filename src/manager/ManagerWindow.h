// The manager's main window: two browsers side by side, the buttons between and above them.
#pragma once

#include <QAbstractListModel>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "manager/Browser.h"
#include "manager/Prompts.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tavr::manager {

class StatusWindow;

// The program's windows are laid out in twips for a small dialog font: the application takes
// it before its first window.
void UseManagerFont();

// The list of one browser, painted from the entries it held at the last Refresh: a step that
// reads the file again on another thread never changes what is being painted.
class BrowserList : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit BrowserList(const Browser& browser, QObject* parent)
        : QAbstractListModel(parent), browser_(browser), entries_(browser.Snapshot()) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Refresh();

  private:
    const Browser& browser_;
    std::shared_ptr<const std::vector<Browser::Entry>> entries_;
};

class ManagerWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ManagerWindow(Prompts& prompts);
    ~ManagerWindow() override;

    // Opening a database in browser i, from the file dialog or the command line.
    void OpenDatabase(int i, const QString& path);

    // The user's commands, one per button.
    void SelectDatabase(int i);
    void SelectAllEntries(int i);
    void SelectUniqueEntries(int i);
    void InvertSelection(int i);
    void ShowMoreInfo(int i);
    void ExportSelection(int i);
    void DeleteSelection(int i);
    void ReorderDatabase(int i);
    void CopySelection(int from);

    const Browser& BrowserAt(int i) const { return browsers_[i]; }
    Selection SelectionOf(int i) const;
    void SetSelection(int i, const Selection& selection);

    // Runs a step that reads or writes the files on a thread of its own, while this one goes
    // on painting: the status window shows and a question just answered leaves the screen;
    // another program's long rewrite is waited for without freezing the window. The step's
    // exception is thrown here.
    // While it waits for a file that another program holds, the status window says so.
    void RunStep(const std::function<void()>& step, std::vector<std::filesystem::path> files = {});
    bool Busy() const { return busy_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Controls {
        QLineEdit* databaseName;
        QLabel* totalCDs;
        QListView* list;
        BrowserList* model;
        QPushButton *selectAll, *selectUnique, *invert, *moreInfo, *exportButton, *deleteButton,
            *reorder;
    };
    void BuildBrowser(int i);
    void ShowBrowser(int i);  // path, count, list and buttons from the browser's state
    void ShowStatus(const QString& text);
    bool CheckIfAnySelected(int i);
    void TellChanged();
    void TellError(const std::exception& error);

    Prompts& prompts_;
    std::array<Browser, 2> browsers_;
    std::array<Controls, 2> controls_{};
    std::array<QPushButton*, 2> copy_{};
    StatusWindow* status_;
    bool busy_ = false;
};

}  // namespace tavr::manager
