#include "manager/Prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "manager/Dialogs.h"
#include "manager/Texts.h"

namespace tavr::manager {

namespace {
// What a title bar holds beside its title: an icon, the buttons, the margins.
constexpr int kTitleBarButtons = 120;
}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    // The title bar's font is the window manager's, commonly bold and somewhat larger, and
    // the bar holds its buttons beside the title: room for both.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    const int width = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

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
    const auto box = MakeMessageBox(parent, QMessageBox::Question, title, text,
                                    QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(noIsDefault ? QMessageBox::No : QMessageBox::Yes);
    return box->exec() == QMessageBox::Yes;
}

void WindowPrompts::Tell(QWidget* parent, const QString& text, Icon icon) {
    const QMessageBox::Icon boxIcon = icon == Icon::kStop       ? QMessageBox::Critical
                                      : icon == Icon::kQuestion ? QMessageBox::Question
                                                                : QMessageBox::Information;
    MakeMessageBox(parent, boxIcon, kProgramTitle, text, QMessageBox::Ok)->exec();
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
