/*
 * Builds the manager's fixed-size dialogs from positions given in twips, which Twips and
 * SetFixedTwips turn into pixels by integer division by 15. The small helpers create child labels
 * and buttons at a given place, so each window is owned and freed by its parent. StatusWindow is
 * driven from outside through ShowStatus and ShowNote and keeps the override cursor paired with
 * its own visibility. YesNoAllWindow stores the clicked button's answer before accepting, and
 * ExportWindow gathers its options and hands them to the caller's action, closing only when that
 * action agrees.
 */
#include "manager/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "manager/Texts.h"

namespace tavr::manager {

namespace {

// Integer division truncates: 4215 twips give 281 pixels, and any remainder below 15 twips is
// dropped.
constexpr int kTwipsPerPixel = 15;
// What a fixed dialog's frame takes of its outer size; the outer heights leave about that
// much below the lowest controls, so the caption is not taken off as well.
constexpr int kFrameWidth = 6, kFrameHeight = 6;

// Does nothing when there is no primary screen; otherwise the window's centre is put on the centre
// of the screen's usable area.
void CentreOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

QPushButton* Button(QWidget* parent, const char* text, QRect where) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setGeometry(where);
    return button;
}

QLabel* Label(QWidget* parent, const QString& text, QRect where) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(where);
    return label;
}

}  // namespace

// Each value is divided on its own, so Twips(120, 120, 4215, 1455) gives QRect(8, 8, 281, 97).
QRect Twips(int left, int top, int width, int height) {
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                 height / kTwipsPerPixel);
}

// The frame allowance is taken off the pixel size: 2865 by 1035 twips gives 191 by 69 pixels, and
// the fixed size is 185 by 63.
void SetFixedTwips(QWidget* window, int width, int height) {
    window->setFixedSize(width / kTwipsPerPixel - kFrameWidth,
                         height / kTwipsPerPixel - kFrameHeight);
}

StatusWindow::StatusWindow(QWidget* parent) : QDialog(parent) {
    // It only tells, and takes no focus: the keyboard stays with the main window, whose
    // commands do nothing while the step runs. A window that took the focus for a moment
    // would leave it with no window once it closes, and the next keys would be lost.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowDoesNotAcceptFocus);
    // Together with WindowDoesNotAcceptFocus this keeps showing the window from taking the active
    // state away from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetFixedTwips(this, 2865, 1035);
    // The label first fills the whole client area, so with no note the text stands in the centre.
    wait_ = Label(this, "Please wait...", rect());
    wait_->setObjectName("Label1");
    wait_->setAlignment(Qt::AlignCenter);
    // The note takes the lower three fifths below a two-pixel gap: with a height of 63 it starts
    // at 27 and is 35 high, leaving 25 rows above for "Please wait...".
    note_ = Label(this, {}, QRect(4, height() * 2 / 5 + 2, width() - 8, height() * 3 / 5 - 2));
    note_->setObjectName("Note");
    note_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    note_->setWordWrap(true);
}

void StatusWindow::ShowNote(const QString& note) {
    // Returns early when the text is unchanged, because the lock watch calls this every half
    // second and the layout would otherwise be redone each time.
    if (note_->text() == note) return;
    note_->setText(note);
    // "Please wait..." stands in the middle, or above the note.
    wait_->setGeometry(note.isEmpty() ? rect() : QRect(0, 0, width(), height() * 2 / 5));
    wait_->setAlignment(note.isEmpty() ? Qt::AlignCenter : Qt::AlignHCenter | Qt::AlignBottom);
}

// The override cursor is pushed only when the window turns visible and restored only when a
// visible window hides, so repeated calls with or without text keep the cursor stack balanced.
void StatusWindow::ShowStatus(const QString& text) {
    if (text.isEmpty()) {
        // The note is cleared first so that the next showing starts with "Please wait..." centred.
        ShowNote({});
        if (isVisible()) {
            hide();
            QApplication::restoreOverrideCursor();
        }
        return;
    }
    // A visible window only gets a new caption; it is not moved or shown again.
    setWindowTitle(text);
    if (!isVisible()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CentreOnScreen(this);
        show();
    }
    // Drawn at once, before the step starts; the step's thread leaves this one free to draw
    // it again.
    repaint();
}

YesNoAllWindow::YesNoAllWindow(QWidget* parent, QuestionMode mode, const QString& title)
    : QDialog(parent) {
    // No close button is asked for, so the answer normally comes from one of the four buttons; if
    // the dialog ends any other way, answer_ keeps its initial value.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString::fromStdString(QuestionCaption(mode)));
    SetFixedTwips(this, 4470, 2220);
    auto* comment = Label(this, QString::fromStdString(QuestionComment(mode, title.toStdString())),
                          Twips(120, 120, 4215, 1455));
    comment->setObjectName("Comment");
    comment->setWordWrap(true);
    comment->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    struct Choice {
        const char* text;
        Answer answer;
    } choices[] = {{"Yes", Answer::kYes},
                   {"No", Answer::kNo},
                   {"Yes To All", Answer::kYesToAll},
                   {"No To All", Answer::kNoToAll}};
    // In twips: each button is 1005 wide with 60 between, so the lefts are 120, 1185, 2250 and
    // 3315, or 8, 79, 150 and 221 pixels, each 67 wide.
    const int width = 1005, gap = 60;
    for (int k = 0; k < 4; ++k) {
        QPushButton* button =
            Button(this, choices[k].text, Twips(120 + k * (width + gap), 1680, width, 375));
        button->setObjectName(QStringLiteral("Response%1").arg(k));
        const Answer answer = choices[k].answer;
        // The answer is copied into the lambda, so each button reports its own choice and then
        // ends exec() with Accepted.
        connect(button, &QPushButton::clicked, this, [this, answer] {
            answer_ = answer;
            accept();
        });
        // Overwrite questions default to No To All and delete questions to Yes; in any other mode
        // no button is the default and the focus is not moved.
        const bool isDefault = (mode == QuestionMode::kOverwrite && answer == Answer::kNoToAll) ||
                               (mode == QuestionMode::kDelete && answer == Answer::kYes);
        button->setDefault(isDefault);
        if (isDefault) button->setFocus();
    }
    CentreOnScreen(this);
}

MoreInfoWindow::MoreInfoWindow(QWidget* parent, const DiscRecord& record) : QDialog(parent) {
    setWindowTitle("CD Information");
    SetFixedTwips(this, 6585, 4875);
    // The texts are worked out once from the record; the window only places them.
    const MoreInfoTexts info = MoreInfo(record);
    Label(this, "CD Title:", Twips(120, 120, 1095, 255));
    Label(this, "CD Artist:", Twips(120, 420, 1095, 255));
    Label(this, "Play Mode:", Twips(120, 3660, 1095, 255));
    Label(this, "Start Track:", Twips(120, 3960, 1095, 255));
    QLabel* title = Label(this, QString::fromStdString(info.title), Twips(1320, 120, 5055, 255));
    title->setObjectName("CDTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    Label(this, QString::fromStdString(info.artist), Twips(1320, 420, 5055, 255))
        ->setObjectName("CDArtist");
    Label(this, QString::fromStdString(info.playMode), Twips(1320, 3660, 3375, 255))
        ->setObjectName("PlayMode");
    Label(this, QString::fromStdString(info.startTrack), Twips(1320, 3960, 3375, 255))
        ->setObjectName("StartTrack");
    auto* tracks = new QListWidget(this);
    tracks->setObjectName("Tracks");
    tracks->setAccessibleName("Tracks");
    tracks->setGeometry(Twips(120, 780, 6255, 2760));
    // Each string becomes one row of the list, in the order MoreInfo gives.
    for (const std::string& line : info.tracks)
        tracks->addItem(QString::fromStdString(line));
    QPushButton* close = Button(this, "Close", Twips(5040, 3720, 1335, 375));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    CentreOnScreen(this);
}

// The action is moved in and kept for DoExport; the window never closes on its own after an export
// attempt.
ExportWindow::ExportWindow(QWidget* parent, const QString& databasePath, ExportAction onExport)
    : QDialog(parent), onExport_(std::move(onExport)) {
    setWindowTitle("Export Selected CDs");
    SetFixedTwips(this, 5895, 3405);
    QLabel* databaseCaption = Label(this, "Database Path:", Twips(120, 120, 1455, 255));
    auto* database = new QLineEdit(databasePath, this);
    databaseCaption->setBuddy(database);  // the caption names the field for a screen reader
    database->setObjectName("DatabaseName");
    // The database path is shown for reference only and is not passed to the action.
    database->setReadOnly(true);
    database->setGeometry(Twips(1560, 90, 4095, 285));
    QLabel* exportCaption = Label(this, "Export To:", Twips(120, 480, 1455, 255));
    exportPath_ = new QLineEdit(this);
    exportCaption->setBuddy(exportPath_);
    exportPath_->setObjectName("ExportPath");
    exportPath_->setGeometry(Twips(1560, 450, 4095, 285));
    // The options' long texts stand on lines of their own below their label.
    Label(this, "Export As:", Twips(120, 840, 1455, 255));
    auto* csv =
        new QRadioButton("Comma Separated Variables (suitable for use with a database)", this);
    csv->setObjectName("ExportAs0");
    csv->setGeometry(Twips(240, 1080, 5520, 255));
    // The two radio buttons share a parent and so are auto-exclusive; the CSV choice is the
    // starting one.
    csv->setChecked(true);
    tabulated_ = new QRadioButton("Tabulated ASCII Text (suitable for direct printing)", this);
    tabulated_->setObjectName("ExportAs1");
    tabulated_->setGeometry(Twips(240, 1340, 5520, 255));
    Label(this, "Include:", Twips(120, 1680, 1455, 255));
    tracks_ = new QCheckBox("Individual Tracks for each CD", this);
    tracks_->setObjectName("Tracks");
    tracks_->setGeometry(Twips(1560, 1680, 4095, 255));
    tracks_->setChecked(true);
    artists_ = new QCheckBox("CD / Track Artists", this);
    artists_->setObjectName("Artists");
    artists_->setGeometry(Twips(1560, 1950, 4095, 255));
    artists_->setChecked(true);
    QPushButton* cancel = Button(this, "Cancel", Twips(2880, 2520, 1335, 375));
    cancel->setObjectName("Cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* exportButton = Button(this, "Export", Twips(4320, 2520, 1335, 375));
    exportButton->setObjectName("Export");
    exportButton->setDefault(true);
    connect(exportButton, &QPushButton::clicked, this, &ExportWindow::DoExport);
    // The export path is the only field the user must fill, so it takes the first key presses.
    exportPath_->setFocus();
    CentreOnScreen(this);
}

// The format is read from the tabulated button alone: with exactly one of the pair checked,
// anything but tabulated means comma separated.
void ExportWindow::DoExport() {
    ExportOptions options;
    options.format =
        tabulated_->isChecked() ? ExportFormat::kTabulated : ExportFormat::kCommaSeparated;
    options.tracks = tracks_->isChecked();
    options.artists = artists_->isChecked();
    // When the action returns false the window stays open with the user's entries, so the path can
    // be corrected and Export pressed again.
    if (onExport_(options, exportPath_->text())) accept();
}

}  // namespace tavr::manager
