// The program's help, shown on F1: the panel, the buttons, the keyboard map and the settings.
#pragma once

#include <QTextBrowser>
#include <filesystem>

namespace tavr {

class HelpWindow : public QTextBrowser {
    Q_OBJECT
  public:
    // programDir is where the settings, the database and the log are, as the help says.
    explicit HelpWindow(const std::filesystem::path& programDir, QWidget* parent = nullptr);
};

// The help as HTML, for the window and for tests.
QString HelpText(const std::filesystem::path& programDir);

}  // namespace tavr
