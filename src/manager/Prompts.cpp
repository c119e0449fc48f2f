#include "manager/Prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "manager/Dialogs.h"
#include "manager/Texts.h"

namespace tavr::manager {

QString WindowPrompts::ChooseDatabase(QWidget* parent) {
    QFileDialog dialog(parent, "Open Database File", QDir::currentPath());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"Database files (*.dat *.DAT)", "All files (*)"});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString path = dialog.selectedFiles().front();
    // Only a file that can be read is an answer.
    if (!QFileInfo(path).isReadable()) {
        QApplication::beep();
        return {};
    }
    return path;
}

bool WindowPrompts::AskYesNo(QWidget* parent, const QString& text, const QString& title,
                             bool noIsDefault) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(noIsDefault ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void WindowPrompts::Tell(QWidget* parent, const QString& text, Icon icon) {
    const QMessageBox::Icon boxIcon = icon == Icon::kStop       ? QMessageBox::Critical
                                      : icon == Icon::kQuestion ? QMessageBox::Question
                                                                : QMessageBox::Information;
    QMessageBox box(boxIcon, kProgramTitle, text, QMessageBox::Ok, parent);
    box.exec();
}

Answer WindowPrompts::AskYesNoAll(QWidget* parent, QuestionMode mode, const QString& title) {
    // The question needs the normal pointer even while a step shows the hourglass.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    YesNoAllWindow window(parent, mode, title);
    window.exec();
    QApplication::restoreOverrideCursor();
    return window.Result();
}

}  // namespace tavr::manager
