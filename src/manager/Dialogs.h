// The manager's small windows: the status window, the Yes/No/All question, More Info and the
// export options.
#pragma once

#include <QDialog>
#include <functional>

#include "manager/Actions.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;

namespace tavr::manager {

// Positions and sizes come in twips; a pixel is 15 of them.
QRect Twips(int left, int top, int width, int height);
// A fixed window of the given outer size in twips.
void SetFixedTwips(QWidget* window, int width, int height);

// Shown while a long step runs; its caption says what runs.
class StatusWindow : public QDialog {
    Q_OBJECT
  public:
    explicit StatusWindow(QWidget* parent);
    void ShowStatus(const QString& text);  // empty hides it
    // A line under "Please wait..." that says what is waited for; empty clears it.
    void ShowNote(const QString& note);

  private:
    QLabel* wait_;
    QLabel* note_;
};

class YesNoAllWindow : public QDialog {
    Q_OBJECT
  public:
    YesNoAllWindow(QWidget* parent, QuestionMode mode, const QString& title);
    Answer Result() const { return answer_; }

  private:
    Answer answer_ = Answer::kNo;
};

class MoreInfoWindow : public QDialog {
    Q_OBJECT
  public:
    MoreInfoWindow(QWidget* parent, const DiscRecord& record);
};

class ExportWindow : public QDialog {
    Q_OBJECT
  public:
    // onExport returns true when the window may close.
    using ExportAction = std::function<bool(const ExportOptions&, const QString& path)>;
    ExportWindow(QWidget* parent, const QString& databasePath, ExportAction onExport);

  private:
    void DoExport();
    QLineEdit* exportPath_;
    QRadioButton* tabulated_;
    QCheckBox *tracks_, *artists_;
    ExportAction onExport_;
};

}  // namespace tavr::manager
