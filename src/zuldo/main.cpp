// zuldo FILE [FILE]: the database manager, with up to two databases opened at start.
#include <QApplication>
#include <QFont>
#include <QTimer>
#include <cstdio>

#include "manager/ManagerWindow.h"
#include "manager/Texts.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(tavr::manager::kProgramTitle);
    // The windows are laid out for a small dialog font.
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
    const QStringList files = QApplication::arguments().mid(1);
    if (files.size() > 2 || (!files.isEmpty() && files.front().startsWith('-'))) {
        std::fprintf(stderr, "usage: zuldo [FILE [FILE]]\n");
        return 2;
    }
    tavr::manager::WindowPrompts prompts;
    tavr::manager::ManagerWindow window(prompts);
    window.show();
    // The files open once the window is up, so their messages have a window to stand over.
    QTimer::singleShot(0, &window, [&] {
        for (int i = 0; i < files.size(); ++i)
            window.OpenDatabase(i, files[i]);
    });
    return QApplication::exec();
}
