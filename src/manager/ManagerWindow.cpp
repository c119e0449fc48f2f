/*
 * Runs the two-sided disc database manager: each side has a Browser, a list model over a snapshot
 * of its entries and a set of controls built by BuildBrowser. Every command that touches a file
 * goes through RunStep, which runs the work on a worker thread while a local event loop keeps the
 * window drawing, sets busy_ so that further clicks and closing are refused, and watches the files
 * for another program's lock. A step that finds the file changed by someone else ends in
 * TellChanged, which redraws both sides; a thrown error ends in TellError, which reloads what
 * changed and shows the message. Questions a step asks from its thread are passed to the window's
 * thread by WindowQuestions.
 */
#include "manager/ManagerWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <exception>
#include <optional>
#include <thread>

#include "manager/Dialogs.h"
#include "manager/Texts.h"

namespace tavr::manager {

namespace {

// The question window behind the actions' seam.
class WindowQuestions : public Questions {
  public:
    // Holds references only: the prompts and the parent must outlive every Ask call.
    WindowQuestions(Prompts& prompts, QWidget* parent) : prompts_(prompts), parent_(parent) {}
    // Asked from a step's own thread: the window is shown by the window's thread, which the
    // step waits for.
    Answer Ask(QuestionMode mode, const std::string& title) override {
        Answer answer = Answer::kNo;
        const auto ask = [&] {
            answer = prompts_.AskYesNoAll(parent_, mode, QString::fromStdString(title));
        };
        // A blocking queued call from the window's own thread would wait on itself forever, so a
        // call already on that thread asks directly.
        if (QThread::currentThread() == parent_->thread())
            ask();
        else
            QMetaObject::invokeMethod(parent_, ask, Qt::BlockingQueuedConnection);
        return answer;
    }

  private:
    Prompts& prompts_;
    QWidget* parent_;
};

// Browser 1's controls stand 4200 twips right of browser 0's; its list and count 4800.
constexpr int kRightShift = 4200, kRightListShift = 4800;

}  // namespace

// Sets the application-wide font to 8 points while keeping its family.
void UseManagerFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
}

// A flat list: only the invisible root has rows, one per entry in the current snapshot.
int BrowserList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_->size());
}

// Only the display text is given; other roles, invalid indexes and rows past the snapshot's end
// yield an empty value.
QVariant BrowserList::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        static_cast<std::size_t>(index.row()) >= entries_->size())
        return {};
    return QString::fromStdString((*entries_)[static_cast<std::size_t>(index.row())].text);
}

// Taking the new snapshot between begin and end of the reset makes every view drop its old indexes
// and selection before the rows change.
void BrowserList::Refresh() {
    beginResetModel();
    entries_ = browser_.Snapshot();
    endResetModel();
}

ManagerWindow::ManagerWindow(Prompts& prompts) : prompts_(prompts) {
    setWindowTitle(kMainCaption);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The outer size leaves the count labels at the foot half outside; the window takes the
    // outer width and the height its controls need.
    setFixedSize(Twips(0, 0, 8355, 4290).size() - QSize(6, 0));
    BuildBrowser(0);
    BuildBrowser(1);
    const char* copyTexts[] = {"Copy >>>", "<<< Copy"};
    // Copy0 ("Copy >>>") copies from the left side into the right, Copy1 from the right into the
    // left; both start disabled until ShowBrowser finds both sides loaded.
    for (int i = 0; i < 2; ++i) {
        copy_[i] = new QPushButton(copyTexts[i], this);
        copy_[i]->setObjectName(QStringLiteral("Copy%1").arg(i));
        copy_[i]->setGeometry(Twips(3480, 1680 + 480 * i, 1335, 375));
        copy_[i]->setEnabled(false);
        connect(copy_[i], &QPushButton::clicked, this, [this, i] {
            if (!busy_) CopySelection(i);
        });
    }
    auto* exitButton = new QPushButton("Exit", this);
    exitButton->setObjectName("Exit");
    exitButton->setGeometry(Twips(3480, 3480, 1335, 375));
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    // Created once and reused for every step; it is parented to the window so it is freed with it.
    status_ = new StatusWindow(this);
}

ManagerWindow::~ManagerWindow() = default;

void ManagerWindow::BuildBrowser(int i) {
    // The right side's controls move 4200 twips, 280 pixels, and its list and count 4800 twips,
    // 320 pixels.
    const int dx = i == 0 ? 0 : kRightShift, listDx = i == 0 ? 0 : kRightListShift;
    // Gives names such as "SelectDatabase0" and "SelectDatabase1".
    const auto name = [i](const char* base) { return QStringLiteral("%1%2").arg(base).arg(i); };
    auto* label = new QLabel("Database Path:", this);
    label->setGeometry(Twips(120 + dx, 120, 1695, 255));
    auto* select = new QPushButton("Select...", this);
    select->setObjectName(name("SelectDatabase"));
    select->setGeometry(Twips(3000 + dx, 50, 975, 285));
    connect(select, &QPushButton::clicked, this, [this, i] {
        if (!busy_) SelectDatabase(i);
    });

    Controls& c = controls_[i];
    c.databaseName = new QLineEdit(this);
    c.databaseName->setObjectName(name("DatabaseName"));
    c.databaseName->setReadOnly(true);
    c.databaseName->setGeometry(Twips(120 + dx, 360, 3855, 285));
    // Each command button starts disabled; ShowBrowser enables it once the side has a database.
    const auto button = [&](const char* base, const char* text, QRect where,
                            void (ManagerWindow::*command)(int)) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name(base));
        b->setGeometry(where);
        b->setEnabled(false);
        // A click while a step runs (its window stays usable) waits for nothing and does nothing.
        connect(b, &QPushButton::clicked, this, [this, i, command] {
            if (!busy_) (this->*command)(i);
        });
        return b;
    };
    c.selectAll = button("SelectAll", "Select All", Twips(120 + dx, 720, 975, 375),
                         &ManagerWindow::SelectAllEntries);
    c.selectUnique = button("SelectUnique", "Select Unique", Twips(1200 + dx, 720, 1335, 375),
                            &ManagerWindow::SelectUniqueEntries);
    c.invert = button("Invert", "Invert Selection", Twips(2640 + dx, 720, 1335, 375),
                      &ManagerWindow::InvertSelection);
    c.moreInfo = button("MoreInfo", "More Info...", Twips(120 + dx, 1200, 1095, 375),
                        &ManagerWindow::ShowMoreInfo);
    c.exportButton = button("Export", "Export...", Twips(1320 + dx, 1200, 855, 375),
                            &ManagerWindow::ExportSelection);
    c.deleteButton = button("Delete", "Delete", Twips(2280 + dx, 1200, 735, 375),
                            &ManagerWindow::DeleteSelection);
    c.reorder = button("Reorder", "Reorder", Twips(3120 + dx, 1200, 855, 375),
                       &ManagerWindow::ReorderDatabase);

    // The model reads the browser it is given by reference, so it must be refreshed by ShowBrowser
    // after every change to that browser.
    c.model = new BrowserList(browsers_[i], this);
    c.list = new QListView(this);
    c.list->setObjectName(name("DatabaseCDs"));
    c.list->setGeometry(Twips(120 + listDx, 1680, 3255, 2010));
    c.list->setModel(c.model);
    c.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    c.list->setUniformItemSizes(true);  // a list of 100,000 discs lays out at once
    c.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c.list->setEnabled(false);
    connect(c.list, &QListView::doubleClicked, this, [this, i] {
        if (!busy_) ShowMoreInfo(i);
    });

    // The count stands after the caption's last letter, with room for seven digits, so that a
    // large count never writes over the caption. Where the two need more than the list's
    // width they reach into the free space between the lists, below Exit: the left browser's
    // to the right, the right browser's to the left.
    const QRect foot = Twips(120 + listDx, 3915, 3255, 255);
    auto* total = new QLabel("Total Number of CDs in database:", this);
    total->setObjectName(name("TotalCaption"));
    const QFontMetrics metrics = total->fontMetrics();
    const int captionWidth = metrics.horizontalAdvance(total->text()) + 2;
    const int countWidth = metrics.horizontalAdvance("0000000") + 2;
    const int needed = captionWidth + 4 + countWidth;
    // The left side always starts under its list and may reach to the right; the right side starts
    // further left only when the foot is too narrow.
    const int left = i == 0 ? foot.left() : std::min(foot.left(), foot.right() + 1 - needed);
    total->setGeometry(left, foot.top(), captionWidth, foot.height());
    c.totalCDs = new QLabel("0", this);
    c.totalCDs->setObjectName(name("TotalCDs"));
    c.totalCDs->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int countLeft = left + captionWidth + 4;
    // The count takes at least room for seven digits, or the rest of the foot when that is wider.
    c.totalCDs->setGeometry(countLeft, foot.top(),
                            std::max(countWidth, foot.right() + 1 - countLeft), foot.height());

    // Both sides have the same captions: a screen reader is told which side a field is on.
    const QString side = i == 0 ? "Left" : "Right";
    label->setBuddy(c.databaseName);
    c.databaseName->setAccessibleName(side + " database path");
    c.list->setAccessibleName(side + " database discs");
    c.totalCDs->setAccessibleDescription(side + " database, number of CDs");
    for (QPushButton* b : {select, c.selectAll, c.selectUnique, c.invert, c.moreInfo,
                           c.exportButton, c.deleteButton, c.reorder})
        b->setAccessibleDescription(side + " database");
}

// Redraws one side from its browser and then resets the controls that depend on both sides, so it
// must run after any change to either browser.
void ManagerWindow::ShowBrowser(int i) {
    Controls& c = controls_[i];
    const Browser& browser = browsers_[i];
    c.model->Refresh();
    c.totalCDs->setText(QString::number(browser.Count()));
    // An unloaded side shows an empty path rather than whatever path the browser may still hold.
    c.databaseName->setText(browser.Loaded() ? QString::fromStdString(browser.Path().string())
                                             : QString());
    const bool loaded = browser.Loaded();
    for (QWidget* w : {static_cast<QWidget*>(c.list), static_cast<QWidget*>(c.selectAll),
                       static_cast<QWidget*>(c.invert), static_cast<QWidget*>(c.moreInfo),
                       static_cast<QWidget*>(c.exportButton)})
        w->setEnabled(loaded);
    // A file the user may only read cannot be changed: what would change it is not offered.
    const bool writable = loaded && !browser.ReadOnly();
    c.deleteButton->setEnabled(writable);
    c.reorder->setEnabled(writable);
    // Select Unique compares the two sides and Copy needs a target, so both need both sides
    // loaded.
    const bool both = browsers_[0].Loaded() && browsers_[1].Loaded();
    for (int k = 0; k < 2; ++k) {
        // Copy(k) copies into browser 1 - k.
        copy_[k]->setEnabled(both && !browsers_[1 - k].ReadOnly());
        controls_[k].selectUnique->setEnabled(both);
    }
}

void ManagerWindow::ShowStatus(const QString& text) {
    status_->ShowStatus(text);
}

// Both sides are redrawn before the message, so the user sees the reloaded lists behind it.
void ManagerWindow::TellChanged() {
    ShowBrowser(0);
    ShowBrowser(1);
    prompts_.Tell(this, kChangedMeanwhile, Prompts::Icon::kStop);
}

// Must be called with busy_ false, so that the nested RunStep can run; RunStep clears busy_ before
// it rethrows.
void ManagerWindow::TellError(const std::exception& error) {
    // What failed changed nothing in the file, but the list may be out of date by now.
    try {
        RunStep([this] {
            for (Browser& browser : browsers_) {
                try {
                    // Each side reloads on its own; a failure on one is ignored so the other still
                    // reloads and the first error is the one shown.
                    browser.ReloadIfChanged();
                } catch (const std::exception&) {
                }
            }
        });
    } catch (const std::exception&) {
    }
    // Hides whatever status the failed command showed before reporting.
    ShowStatus({});
    for (int i = 0; i < 2; ++i)
        ShowBrowser(i);
    prompts_.Tell(this, QString::fromStdString(error.what()), Prompts::Icon::kStop);
}

void ManagerWindow::SelectDatabase(int i) {
    // An empty path means the user cancelled the choice.
    const QString path = prompts_.ChooseDatabase(this);
    if (path.isEmpty()) return;
    OpenDatabase(i, path);
}

void ManagerWindow::OpenDatabase(int i, const QString& path) {
    // Two spellings, a link or a hard link of one file are the same database.
    if (browsers_[1 - i].IsFile(path.toStdString())) {
        prompts_.Tell(this, kSameDatabase, Prompts::Icon::kInformation);
        return;
    }
    ShowStatus(kReadingDatabase);
    try {
        Browser::OpenResult result = Browser::OpenResult::kNotValid;
        // The chosen path is watched for locks from the start, since the browser has no loaded
        // path of its own until Open returns.
        RunStep([&] { result = browsers_[i].Open(path.toStdString()); }, {path.toStdString()});
        ShowBrowser(i);
        ShowStatus({});
        // The result starts as not valid, so a step that returns without setting it is reported as
        // an invalid file.
        if (result == Browser::OpenResult::kNotValid)
            prompts_.Tell(this, kNotValid, Prompts::Icon::kStop);
        else if (browsers_[i].ReadOnly())
            prompts_.Tell(
                this, QString(kReadOnly).arg(QString::fromStdString(browsers_[i].Path().string())),
                Prompts::Icon::kInformation);
    } catch (const std::exception& error) {
        TellError(error);
    }
}

Selection ManagerWindow::SelectionOf(int i) const {
    // The selection has one flag per entry; selected rows outside that count, as after a reload
    // that shrank the list, are skipped.
    Selection selection(browsers_[i].Count());
    for (const QItemSelectionRange& range : controls_[i].list->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (static_cast<std::size_t>(row) < selection.size())
                selection[static_cast<std::size_t>(row)] = true;
    return selection;
}

void ManagerWindow::SetSelection(int i, const Selection& selection) {
    // One selection change made of runs of rows, not one change per entry.
    const BrowserList* model = controls_[i].model;
    QItemSelection runs;
    const int rows = static_cast<int>(selection.size());
    // For flags T, T, F, T this builds the ranges rows 0 to 1 and row 3 to 3.
    for (int row = 0; row < rows;) {
        if (!selection[static_cast<std::size_t>(row)]) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < rows && selection[static_cast<std::size_t>(row)])
            ++row;
        runs.append(QItemSelectionRange(model->index(first), model->index(row - 1)));
    }
    // Replacing a selection of many runs by another compares the two run by run; clearing
    // first and selecting into an empty selection does not.
    QItemSelectionModel* selectionModel = controls_[i].list->selectionModel();
    selectionModel->clearSelection();
    selectionModel->select(runs, QItemSelectionModel::Select);
}

bool ManagerWindow::CheckIfAnySelected(int i) {
    // Only asks whether anything is selected, not how many rows.
    return controls_[i].list->selectionModel()->hasSelection();
}

void ManagerWindow::SelectAllEntries(int i) {
    SetSelection(i, SelectAll(browsers_[i]));
}

void ManagerWindow::InvertSelection(int i) {
    SetSelection(i, Invert(SelectionOf(i)));
}

void ManagerWindow::SelectUniqueEntries(int i) {
    ShowStatus(kSelectingCDs);
    try {
        // Record numbers are not used here, but a stale list would select by stale keys.
        bool changed = false;
        Selection unique;
        RunStep([&] {
            // Both sides reload before anything is compared; the current side's reload is called
            // first in the OR so it is never skipped when the other side has already changed.
            changed = browsers_[1 - i].ReloadIfChanged();
            changed = browsers_[i].ReloadIfChanged() || changed;
            // The unique entries are worked out only against two lists that are both current.
            if (!changed) unique = SelectUnique(browsers_[i], browsers_[1 - i]);
        });
        if (changed) {
            ShowStatus({});
            TellChanged();
            return;
        }
        SetSelection(i, unique);
    } catch (const std::exception& error) {
        TellError(error);
        return;
    }
    ShowStatus({});
}

void ManagerWindow::ShowMoreInfo(int i) {
    const QModelIndex current = controls_[i].list->currentIndex();
    // With no current row there is nothing to show, and nothing is run.
    if (!current.isValid()) return;
    // The entry is copied before the step, so its record number and length stay fixed while the
    // database is read.
    const Browser::Entry entry = browsers_[i].Entries()[static_cast<std::size_t>(current.row())];
    try {
        std::optional<DiscRecord> record;
        bool changed = false;
        RunStep([&] {
            record = browsers_[i].Database().ReadRecord(entry.recordNo);
            // A missing record, or one whose length differs from the listed entry's, means the
            // file changed since the list was read, and the whole database is reloaded.
            changed = !record || record->DiscLength != entry.discLength;
            if (changed) browsers_[i].ReloadDatabase();
        });
        if (changed) {
            TellChanged();
            return;
        }
        // Reached only when the record was read and matched, so the optional holds a value.
        MoreInfoWindow window(this, *record);
        window.exec();
    } catch (const std::exception& error) {
        TellError(error);
    }
}

void ManagerWindow::ExportSelection(int i) {
    if (!CheckIfAnySelected(i)) {
        prompts_.Tell(this, kSelectFirst, Prompts::Icon::kStop);
        return;
    }
    const QString databasePath = controls_[i].databaseName->text();
    ExportWindow window(
        this, databasePath, [this, i](const ExportOptions& options, const QString& path) {
            using Status = ExportResult::Status;
            // The export runs without the status window, so the wait cursor is set here and
            // restored after the step, also when it throws.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The result starts as cannot create, so an empty or blank path is reported as such
            // without running any step.
            ExportResult result{Status::kCannotCreate, {}};
            try {
                const Selection selection = SelectionOf(i);
                if (!path.trimmed().isEmpty())
                    RunStep([&] {
                        result = Export(browsers_[i], selection, options, path.toStdString(),
                                        browsers_[1 - i]);
                    });
            } catch (const std::exception& error) {
                // Any thrown error becomes a write failure carrying the exception's text.
                result = {Status::kCannotWrite, error.what()};
            }
            QApplication::restoreOverrideCursor();
            // True closes the export window: after success and after a change notice; false keeps
            // it open so the user can choose another path.
            switch (result.status) {
                case Status::kDone:
                    prompts_.Tell(this, kExported, Prompts::Icon::kInformation);
                    return true;
                case Status::kChanged:
                    TellChanged();
                    return true;
                case Status::kIsDatabase:
                    prompts_.Tell(this, kExportIsDatabase, Prompts::Icon::kStop);
                    return false;
                case Status::kCannotCreate:
                    prompts_.Tell(this, kCouldNotCreate, Prompts::Icon::kStop);
                    return false;
                case Status::kCannotWrite:
                    prompts_.Tell(this, kCouldNotWrite + QString::fromStdString(result.error),
                                  Prompts::Icon::kStop);
                    return false;
            }
            // Reached only for a status value the switch does not name; the window then stays
            // open.
            return false;
        });
    window.exec();
}

void ManagerWindow::DeleteSelection(int i) {
    if (!CheckIfAnySelected(i)) {
        prompts_.Tell(this, kSelectFirst, Prompts::Icon::kStop);
        return;
    }
    ShowStatus(kDeletingCDs);
    // Questions from the delete run on the step's thread and are shown by this window's thread
    // through this object.
    WindowQuestions questions(prompts_, this);
    try {
        const Selection selection = SelectionOf(i);
        DeleteResult result;
        RunStep([&] { result = Delete(browsers_[i], selection, questions); });
        ShowStatus({});
        if (result.outcome == Outcome::kChanged) {
            TellChanged();
            return;
        }
        // Only this side is redrawn, since only its database was changed.
        ShowBrowser(i);
    } catch (const std::exception& error) {
        TellError(error);
    }
}

void ManagerWindow::ReorderDatabase(int i) {
    if (!prompts_.AskYesNo(this, kReorderQuestion, kReorderTitle, false)) return;
    ShowStatus(kReorderingDatabase);
    try {
        Outcome outcome = Outcome::kDone;
        // The outcome starts as done, so a step that leaves it unset counts as a finished reorder.
        RunStep([&] { outcome = Reorder(browsers_[i]); });
        ShowStatus({});
        if (outcome == Outcome::kChanged) {
            TellChanged();
            return;
        }
        ShowBrowser(i);
        prompts_.Tell(this, kReordered, Prompts::Icon::kInformation);
    } catch (const std::exception& error) {
        TellError(error);
    }
}

void ManagerWindow::CopySelection(int from) {
    if (!prompts_.AskYesNo(this, QString::fromStdString(CopyQuestion(from)), kCopyTitle, false))
        return;
    ShowStatus(kCopyingCDs);
    WindowQuestions questions(prompts_, this);
    try {
        const Selection selection = SelectionOf(from);
        CopyResult result;
        // Copies from the chosen side into the other; only the target side is redrawn afterwards.
        RunStep([&] { result = Copy(browsers_[from], browsers_[1 - from], selection, questions); });
        ShowStatus({});
        if (result.outcome == Outcome::kChanged) {
            TellChanged();
            return;
        }
        ShowBrowser(1 - from);
    } catch (const std::exception& error) {
        TellError(error);
    }
}

// Runs step on its own thread while a local event loop keeps this window drawing and answering
// queued calls, such as the questions from WindowQuestions. Returns only after the thread has
// ended, and rethrows on this thread whatever the step threw.
void ManagerWindow::RunStep(const std::function<void()>& step,
                            std::vector<std::filesystem::path> files) {
    // The files to watch are named before the step starts: the step may change the browsers.
    for (const Browser& browser : browsers_)
        if (browser.Loaded()) files.push_back(browser.Path());
    std::exception_ptr failure;
    QEventLoop loop;
    // Set for the whole step, so command buttons, double clicks and closing the window do nothing
    // until it ends.
    busy_ = true;
    std::thread worker([&] {
        try {
            step();
        } catch (...) {
            // The exception is kept and read only after join, so the two threads never touch it at
            // once.
            failure = std::current_exception();
        }
        // Queued: the loop may not have started yet, and then quits as soon as it does.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Another program's lock is waited for as long as it is held; the user sees why.
    bool statusOfOurOwn = false;
    QTimer watch;
    watch.setInterval(500);
    // Every half second the first watched file held by another program, if any, gives the holder's
    // number shown in the note.
    connect(&watch, &QTimer::timeout, this, [&] {
        std::optional<long> holder;
        for (const auto& file : files)
            if (!holder) holder = OtherProgramLocking(file);
        // The status window is opened here only when no command has opened it, and only then is it
        // closed by this step.
        if (holder && !status_->isVisible()) {
            status_->ShowStatus(kWaitingForDatabase);
            statusOfOurOwn = true;
        }
        // The note is cleared again as soon as no watched file is held.
        status_->ShowNote(holder ? QString(kDatabaseBusy).arg(*holder) : QString());
    });
    watch.start();
    loop.exec();
    watch.stop();
    // The loop only quits from the worker's queued call, so joining here waits at most for the
    // worker's last few statements.
    worker.join();
    status_->ShowNote({});
    // A status window opened by the calling command is left for that command to hide.
    if (statusOfOurOwn) ShowStatus({});
    // Cleared before the rethrow, so that TellError can run its own reload step.
    busy_ = false;
    if (failure) std::rethrow_exception(failure);
}

void ManagerWindow::keyPressEvent(QKeyEvent* event) {
    // Esc is Exit's key, as for a cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Closing goes through closeEvent, so a running step and the exit question still apply.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ManagerWindow::closeEvent(QCloseEvent* event) {
    // A step under way ends first: it may be writing a file.
    if (busy_) {
        event->ignore();
        return;
    }
    // The window closes only when the user answers yes to the exit question.
    if (prompts_.AskYesNo(this, kExitQuestion, kExitTitle, true))
        event->accept();
    else
        event->ignore();
}

}  // namespace tavr::manager
