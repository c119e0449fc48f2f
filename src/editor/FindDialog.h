// The Find dialog: a search text, and the discs that hold it. A click on a line chooses that
// disc; a double-click chooses it and closes the dialog on the mouse-up that ends it. Esc
// leaves the dialog with the disc a click chose, or with none.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <optional>

#include "editor/FindSearch.h"

namespace tavr {

class FindDialog : public QDialog {
    Q_OBJECT
  public:
    FindDialog(const TitleDatabase& database, QWidget* parent = nullptr);

    QLineEdit* Search() const { return search_; }
    QListWidget* CDList() const { return cdList_; }
    // The record number of the chosen disc (by a click or a double-click), in the file as it
    // is now: when the file was rewritten since the search, the disc is looked up again by its
    // key.
    std::optional<std::int32_t> Chosen() const;

    // Enter in the search box.
    void RunSearch();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    const TitleDatabase& database_;
    QLineEdit* search_ = nullptr;
    QListWidget* cdList_ = nullptr;
    FindResults results_;
    std::optional<FoundDisc> chosen_;
    ChangeToken chosenIn_;  // the file the chosen record number belongs to
    bool closeOnMouseUp_ = false;
    bool dragArmed_ = false;
};

}  // namespace tavr
