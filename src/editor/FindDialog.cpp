#include "editor/FindDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

namespace tavr {

namespace {

constexpr int kTwipsPerPixel = 15;
int Px(int twips) {
    return twips / kTwipsPerPixel;
}

const char* const kBoxStyle =
    "background-color: black; color: rgb(0,192,0); border: 1px solid rgb(128,128,128);";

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

    auto caption = [this](const QString& text, int x, int y) {
        auto* label = new QLabel(text, this);
        QFont font("Small Fonts");
        font.setPixelSize(9);
        label->setFont(font);
        label->setStyleSheet("color: white;");
        label->move(x, y);
        label->adjustSize();
        return label;
    };
    QLabel* searchCaption = caption("Search For", Px(240), Px(60));
    QLabel* listCaption = caption("CD Titles", Px(240), Px(720));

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
        if (row >= 0) chosen_ = results_.discs[static_cast<std::size_t>(row)];
    });
    connect(cdList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        const int row = cdList_->currentRow();
        if (row < 0) return;
        chosen_ = results_.discs[static_cast<std::size_t>(row)];
        closeOnMouseUp_ = true;
    });
    cdList_->viewport()->installEventFilter(this);
    // The captions name their fields for a screen reader.
    searchCaption->setBuddy(search_);
    listCaption->setBuddy(cdList_);
}

void FindDialog::RunSearch() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cdList_->clear();
    chosen_.reset();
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

std::optional<std::int32_t> FindDialog::Chosen() const {
    if (result() != QDialog::Accepted || !chosen_) return std::nullopt;
    try {
        if (!database_.ChangedSince(results_.token)) return chosen_->recordNo;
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
