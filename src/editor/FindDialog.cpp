#include "editor/FindDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace tavr {

namespace {

constexpr int kTwipsPerPixel = 15;
int Px(int twips) {
    return twips / kTwipsPerPixel;
}

const char* const kBoxStyle =
    "background-color: black; color: rgb(0,192,0); border: 1px solid rgb(128,128,128);";

// The group frames around the search box and the list, in pixels of the dialog.
QRect SearchFrame() {
    return QRect(Px(120), Px(120), Px(7950), Px(600));
}
QRect ListFrame() {
    return QRect(Px(120), Px(790), Px(7950), Px(2520));
}

}  // namespace

FindDialog::FindDialog(const TitleDatabase& database, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), database_(database) {
    setWindowTitle("Find Compact Disc");
    setFixedSize(Px(8190), Px(3450));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(64, 64, 64));
    setPalette(p);
    setFont(QFont("MS Sans Serif", 8, QFont::Bold));

    // Small white captions that stand on the top lines of the group frames, breaking them.
    auto caption = [this](const QString& text, const QRect& frame) {
        auto* label = new QLabel(" " + text + " ", this);
        QFont font("Small Fonts");
        font.setPixelSize(9);
        label->setFont(font);
        label->setAutoFillBackground(true);
        QPalette captionPalette = label->palette();
        captionPalette.setColor(QPalette::Window, QColor(64, 64, 64));
        captionPalette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(captionPalette);
        label->adjustSize();
        label->move(frame.left() + Px(120), frame.top() - label->height() / 2);
        return label;
    };
    QLabel* searchCaption = caption("Search For", SearchFrame());
    QLabel* listCaption = caption("CD Titles", ListFrame());

    search_ = new QLineEdit(this);
    search_->setObjectName("Search");
    search_->setGeometry(Px(240), Px(240), Px(7695), Px(360));
    search_->setFont(QFont("Arial", 10));
    search_->setStyleSheet(kBoxStyle);
    connect(search_, &QLineEdit::returnPressed, this, &FindDialog::RunSearch);

    cdList_ = new QListWidget(this);
    cdList_->setObjectName("CDList");
    cdList_->setGeometry(Px(240), Px(910), Px(7695), Px(2175));
    cdList_->setFont(QFont("MS Sans Serif", 8));
    cdList_->setStyleSheet(kBoxStyle);
    cdList_->setUniformItemSizes(true);
    connect(cdList_, &QListWidget::itemClicked, this, [this](QListWidgetItem*) {
        const int row = cdList_->currentRow();
        if (row < 0) return;
        chosen_ = results_.discs[static_cast<std::size_t>(row)];
        chosenIn_ = results_.token;
    });
    connect(cdList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        const int row = cdList_->currentRow();
        if (row < 0) return;
        chosen_ = results_.discs[static_cast<std::size_t>(row)];
        chosenIn_ = results_.token;
        closeOnMouseUp_ = true;
    });
    cdList_->viewport()->installEventFilter(this);
    // The captions name their fields for a screen reader.
    searchCaption->setBuddy(search_);
    listCaption->setBuddy(cdList_);
}

void FindDialog::RunSearch() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A disc chosen by a click stays chosen until another is: a new search lists, it does
    // not choose.
    cdList_->clear();
    try {
        results_ = FindDiscs(database_, search_->text().toStdString());
    } catch (const DatabaseError&) {
        results_ = {};
    }
    QStringList lines;
    lines.reserve(static_cast<int>(results_.discs.size()));
    for (const FoundDisc& disc : results_.discs)
        lines.push_back(QString::fromStdString(disc.line));
    cdList_->addItems(lines);
    QApplication::restoreOverrideCursor();
}

void FindDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The dialog has no title bar and no border of the window manager's, and stands over the
    // editor in the same grey: a light edge tells it apart, grey frame lines group its controls.
    painter.setPen(QColor(192, 192, 192));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(SearchFrame());
    painter.drawRect(ListFrame());
}

std::optional<std::int32_t> FindDialog::Chosen() const {
    // A single click chooses too: Esc after it leaves the dialog with that disc.
    if (!chosen_) return std::nullopt;
    try {
        if (!database_.ChangedSince(chosenIn_)) return chosen_->recordNo;
        const auto found = database_.FindDisc(chosen_->DiscLength);
        if (found.found) return found.recordNo;
    } catch (const DatabaseError&) {
    }
    return std::nullopt;
}

bool FindDialog::eventFilter(QObject* watched, QEvent* event) {
    // The dialog closes on the mouse-up that ends the double-click, not inside it.
    if (watched == cdList_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        closeOnMouseUp_) {
        closeOnMouseUp_ = false;
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void FindDialog::mousePressEvent(QMouseEvent* event) {
    // A left press on the background itself arms a drag; the move that follows starts it, so
    // a click never turns into a window move that swallows the next click.
    dragArmed_ =
        event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr;
    QDialog::mousePressEvent(event);
}

void FindDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragArmed_ && (event->buttons() & Qt::LeftButton) && windowHandle()) {
        dragArmed_ = false;
        windowHandle()->startSystemMove();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void FindDialog::mouseReleaseEvent(QMouseEvent* event) {
    dragArmed_ = false;
    QDialog::mouseReleaseEvent(event);
}

}  // namespace tavr
