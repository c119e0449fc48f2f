// Everything the manager asks or tells the user through a window of its own: message boxes,
// the file dialog and the Yes/No/All question. Tests answer them without a window.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

#include "manager/Actions.h"

class QWidget;

namespace tavr::manager {

class Prompts {
  public:
    enum class Icon { kInformation, kQuestion, kStop };
    virtual ~Prompts() = default;
    // An existing file to open as a database; empty when cancelled.
    virtual QString ChooseDatabase(QWidget* parent) = 0;
    virtual bool AskYesNo(QWidget* parent, const QString& text, const QString& title,
                          bool noIsDefault) = 0;
    // Carries the program's title.
    virtual void Tell(QWidget* parent, const QString& text, Icon icon) = 0;
    virtual Answer AskYesNoAll(QWidget* parent, QuestionMode mode, const QString& title) = 0;
};

// A message box at least as wide as its title needs, so that the window manager does not cut
// the title of a short message.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons);

// Real windows: QMessageBox, QFileDialog and the question window.
class WindowPrompts : public Prompts {
  public:
    QString ChooseDatabase(QWidget* parent) override;
    bool AskYesNo(QWidget* parent, const QString& text, const QString& title,
                  bool noIsDefault) override;
    void Tell(QWidget* parent, const QString& text, Icon icon) override;
    Answer AskYesNoAll(QWidget* parent, QuestionMode mode, const QString& title) override;
};

}  // namespace tavr::manager
