// zuldo [FILE [FILE]]: the database manager, with up to two databases opened at start; with
// none, the player's own database opens on the left.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "manager/ManagerWindow.h"
#include "manager/Texts.h"
#include "shell/ProgramDir.h"

namespace {

void PrintHelp() {
    const auto database = tavr::DefaultDatabase(false);
    std::printf(
        "usage: zuldo [FILE [FILE]]\n"
        "  Opens up to two title databases side by side: the first FILE on the left, the\n"
        "  second on the right. A FILE that does not exist is created.\n"
        "Without FILE: the player's own database on the left, %s\n"
        "Exit status: 0 after Exit, 2 bad usage. See zuldo(1).\n",
        database ? database->c_str() : "TAVR.DAT in the player's program directory");
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before the application exists, so that the help needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        PrintHelp();
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(tavr::manager::kProgramTitle);
    tavr::manager::UseManagerFont();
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
        if (!files.isEmpty()) return;
        std::string why;
        if (const auto database = tavr::DefaultDatabase(true, &why))
            window.OpenDatabase(0, QFile::decodeName(database->c_str()));
        else
            prompts.Tell(
                &window,
                "The player's own title database cannot be opened.\n" + QString::fromStdString(why),
                tavr::manager::Prompts::Icon::kStop);
    });
    return QApplication::exec();
}
