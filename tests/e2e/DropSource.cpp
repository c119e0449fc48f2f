// A file manager's part in a drag and drop, for the end-to-end test: a small window that, when
// pressed, drags the files named on its command line as file URLs with the platform's own drag
// (XDND under X), so the player receives exactly what a desktop's drop gives it. The pointer is
// moved and released by the test (xdotool). Prints how the drop ended: "copy" or "ignored".
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
  public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {
        setWindowTitle("Drop Source");
        resize(120, 80);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls_);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("%s\n", done == Qt::CopyAction ? "copy" : "ignored");
        std::fflush(stdout);
        // The target reads the data from us after the drop: stay a while.
        QTimer::singleShot(10000, qApp, &QCoreApplication::quit);
    }

  private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls.push_back(
            QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath()));
    Source source(urls);
    source.move(600, 500);
    source.show();
    return QApplication::exec();
}
