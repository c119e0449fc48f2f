// The program's help, shown on F1: the panel, the buttons, the keyboard map and the settings.
#pragma once

#include <QTextBrowser>

namespace tavr {

class HelpWindow : public QTextBrowser {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);
};

// The help as HTML, for the window and for tests.
QString HelpText();

}  // namespace tavr
