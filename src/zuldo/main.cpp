// zuldo [FILE [FILE]]: the database manager, with up to two databases opened at start; with
// none, the player's own database opens on the left.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "manager/ManagerWindow.h"
#include "manager/Texts.h"
#include "shell/DisplayCheck.h"
#include "shell/ProgramDir.h"
#include "shell/ProgramVersion.h"

namespace {

constexpr const char* kUsage = "usage: zuldo [--help | --version | [--] [FILE [FILE]]]\n";

// Exit statuses: 0 after Exit, 1 no display, 2 bad usage.
constexpr int kNoDisplay = 1;
constexpr int kBadUsage = 2;

void PrintHelp() {
    const auto database = tavr::DefaultDatabase(false);
    std::printf(
        "%s"
        "  Opens up to two title databases side by side: the first FILE on the left, the\n"
        "  second on the right. A FILE that does not exist is created.\n"
        "Without FILE: the player's own database on the left, %s\n"
        "  --help     show this text and end\n"
        "  --version  show the version and end\n"
        "  --         what follows is a FILE, also when it begins with -\n"
        "Exit status: 0 after Exit, 1 no display, 2 bad usage. See zuldo(1).\n",
        kUsage, database ? database->c_str() : "TAVR.DAT in the player's program directory");
}

}  // namespace

int main(int argc, char* argv[]) {
    // Everything that needs no window is answered before the application exists, so that it
    // works without a display.
    std::vector<std::string> files;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnd && argument == "--help") {
            PrintHelp();
            return 0;
        }
        if (!optionsEnd && argument == "--version") {
            std::printf("zuldo (Tavrine) %s\n", tavr::kProgramVersion.data());
            return 0;
        }
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "zuldo: unknown option %s\n%s", argv[i], kUsage);
            return kBadUsage;
        }
        files.emplace_back(argument);
    }
    if (files.size() > 2) {
        std::fprintf(stderr, "zuldo: at most two files\n%s", kUsage);
        return kBadUsage;
    }
    if (const std::string missing = tavr::MissingDisplay(); !missing.empty()) {
        std::fprintf(stderr, "zuldo: %s\n", missing.c_str());
        return kNoDisplay;
    }

    // Qt takes no options of its own from the command line: every word above was ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(tavr::manager::kProgramTitle);
    QApplication::setDesktopFileName("org.tavrine.Zuldo");
    // The windows are laid out for a small dialog font.
    tavr::manager::UseManagerFont();
    tavr::manager::WindowPrompts prompts;
    tavr::manager::ManagerWindow window(prompts);
    window.show();
    // The files open once the window is up, so their messages have a window to stand over.
    QTimer::singleShot(0, &window, [&] {
        for (std::size_t i = 0; i < files.size(); ++i)
            window.OpenDatabase(static_cast<int>(i), QFile::decodeName(files[i].c_str()));
        if (!files.empty()) return;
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
