// tooltip_reference TEXT: shows a tool tip with TEXT as Qt shows every tool tip on this
// display, until it is ended. The tray test compares the tool tip a user sees on the player's
// icon with it pixel by pixel: the same words in the same font, without recognising letters.
//
// tooltip_reference --tray: exits 0 when Qt finds a notification area on this display, 1 when
// not. A notification area's window can be there before it takes the tray over; a player
// started in between runs without its icon, so the test waits for what the player will see.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return 2;
    const QString text = QString::fromUtf8(argv[1]);
    if (text == "--tray") return QSystemTrayIcon::isSystemTrayAvailable() ? 0 : 1;
    // A tool tip hides itself after some seconds; it is shown again for as long as it is needed.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&text] {
        if (!QToolTip::isVisible()) QToolTip::showText(QPoint(100, 100), text);
    });
    timer.start(200);
    return QApplication::exec();
}
