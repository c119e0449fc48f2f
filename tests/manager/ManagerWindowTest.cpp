// The main window with every prompt answered by the test: what it tells the user, which
// buttons it enables, and that its buttons reach the files.
#include "manager/ManagerWindow.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../titledb/DatabaseFiles.h"
#include "manager/Dialogs.h"
#include "manager/Prompts.h"
#include "manager/Texts.h"

namespace tavr::manager {
namespace {

using tavr::testing::Disc;

// Stands in for every dialog the window would show: each question or message is recorded as one
// string, and each answer comes from a field the test sets beforehand, so a test can both steer
// the window and compare what it said.
class FakePrompts : public Prompts {
  public:
    // Returns the path the test stored in chosen, so clicking a SelectDatabase button opens that
    // file without a file dialog; while chosen is empty no path is offered.
    QString ChooseDatabase(QWidget*) override { return chosen; }
    bool AskYesNo(QWidget*, const QString& text, const QString& title, bool noIsDefault) override {
        // Records "title: text" with the default button marked, " [No]" or " [Yes]"; the exit
        // question, for example, is recorded as "Exit TAVR Manager: Are you sure you wish to exit?
        // [No]".
        asked.push_back(title + ": " + text + (noIsDefault ? " [No]" : " [Yes]"));
        return yes;
    }
    void Tell(QWidget*, const QString& text, Icon) override { told.push_back(text); }
    Answer AskYesNoAll(QWidget*, QuestionMode mode, const QString& title) override {
        // Records the mode's caption with the disc's title, as "Overwrite existing CD: two", and
        // gives the same preset answer for every disc.
        questions.push_back(QString::fromStdString(QuestionCaption(mode)) + ": " + title);
        return answer;
    }
    QString chosen;
    bool yes = true;
    // Yes to all by default, so a copy or delete step asks once and then goes through every
    // selected disc.
    Answer answer = Answer::kYesToAll;
    QStringList asked, told, questions;
};

class ManagerWindowTest : public tavr::testing::TempDirTest {
  protected:
    // Writes a title database with these discs under the test's temporary directory and returns
    // its path, for OpenDatabase, for chosen, or for reading the file back afterwards.
    std::filesystem::path Make(const std::string& name, const std::vector<DiscRecord>& discs) {
        const auto path = dir_ / name;
        TitleDatabase(path).AppendDiscs(discs);
        return path;
    }
    template <typename T>
    T* Find(const char* name) {
        return window_.findChild<T*>(name);
    }
    FakePrompts prompts_;
    // Declared after prompts_ because members are built in declaration order, and the window is
    // built holding a reference to the prompts.
    ManagerWindow window_{prompts_};
};

TEST_F(ManagerWindowTest, StartsWithOnlyTheOpenButtonsAndExitEnabled) {
    EXPECT_EQ(window_.windowTitle(), "Tavrine Database Manager");
    // Checks every push button in the window: before any file is open, only the SelectDatabase
    // buttons and Exit may be enabled.
    for (QPushButton* button : window_.findChildren<QPushButton*>()) {
        const QString name = button->objectName();
        const bool enabled = name.startsWith("SelectDatabase") || name == "Exit";
        EXPECT_EQ(button->isEnabled(), enabled) << name.toStdString();
    }
}

TEST_F(ManagerWindowTest, OpensBothBrowsersAndEnablesCopyOnlyThen) {
    // With only the left file open, Delete is already enabled, but Copy and SelectUnique stay off
    // because they need a second database.
    window_.OpenDatabase(0, QString::fromStdString(Make("a.dat", {Disc(1), Disc(2)}).string()));
    EXPECT_EQ(Find<QLabel>("TotalCDs0")->text(), "2");
    EXPECT_TRUE(Find<QPushButton>("Delete0")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("Copy0")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("SelectUnique0")->isEnabled());
    prompts_.chosen = QString::fromStdString(Make("b.dat", {Disc(2)}).string());
    // Opening the right side through its button makes the window take the path from
    // ChooseDatabase.
    Find<QPushButton>("SelectDatabase1")->click();
    EXPECT_EQ(Find<QLineEdit>("DatabaseName1")->text(), prompts_.chosen);
    EXPECT_TRUE(Find<QPushButton>("Copy0")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("SelectUnique1")->isEnabled());
    EXPECT_TRUE(prompts_.told.isEmpty()) << prompts_.told.join("|").toStdString();
}

TEST_F(ManagerWindowTest, RefusesTheSameFileUnderAnotherNameAndInvalidFiles) {
    const auto path = Make("a.dat", {Disc(1)});
    // The symlink and the "./a.dat" path both reach the file already open on the left, so each is
    // refused with kSameDatabase and the right side stays unloaded.
    std::filesystem::create_symlink(path, dir_ / "link.dat");
    window_.OpenDatabase(0, QString::fromStdString(path.string()));
    window_.OpenDatabase(1, QString::fromStdString((dir_ / "link.dat").string()));
    window_.OpenDatabase(1, QString::fromStdString((dir_ / "." / "a.dat").string()));
    EXPECT_EQ(prompts_.told, QStringList({kSameDatabase, kSameDatabase}));
    EXPECT_FALSE(window_.BrowserAt(1).Loaded());

    DiscRecord bad = Disc(5);
    // 41 tracks makes the record invalid (the rules tests accept at most 40), so opening the file
    // fails and the left side is left empty: no name, a count of 0, Delete disabled.
    bad.TrackCount = 41;
    window_.OpenDatabase(0, QString::fromStdString(Make("bad.dat", {bad}).string()));
    EXPECT_EQ(prompts_.told.back(), kNotValid);
    EXPECT_FALSE(window_.BrowserAt(0).Loaded());
    EXPECT_EQ(Find<QLineEdit>("DatabaseName0")->text(), "");
    EXPECT_EQ(Find<QLabel>("TotalCDs0")->text(), "0");
    EXPECT_FALSE(Find<QPushButton>("Delete0")->isEnabled());
}

TEST_F(ManagerWindowTest, SelectUniqueCopyAndDeleteThroughTheButtons) {
    // The right file already holds "two"; "one" and the untitled disc exist only on the left.
    const auto right = Make("b.dat", {Disc(2, "two")});
    window_.OpenDatabase(0, QString::fromStdString(
                                Make("a.dat", {Disc(1, "one"), Disc(2, "two"), Disc(3)}).string()));
    window_.OpenDatabase(1, QString::fromStdString(right.string()));
    // SelectUnique selects the left entries the right lacks; sorted, the list is "", "one", "two",
    // so the first two are selected.
    Find<QPushButton>("SelectUnique0")->click();
    EXPECT_EQ(window_.SelectionOf(0), (Selection{true, true, false}))
        << "entries are sorted: \"\", one, two";
    Find<QPushButton>("Invert0")->click();
    EXPECT_EQ(window_.SelectionOf(0), (Selection{false, false, true}));
    Find<QPushButton>("SelectAll0")->click();
    Find<QPushButton>("Copy0")->click();
    EXPECT_EQ(prompts_.asked.front(),
              "Copying CDs...: Are you sure you wish to copy the selected CDs from left to "
              "right? [Yes]");
    // Of the three copied discs only "two" already exists on the right, so exactly one overwrite
    // question is asked.
    EXPECT_EQ(prompts_.questions, QStringList({"Overwrite existing CD: two"}));
    // The file keeps one record more than the discs it lists: 3 listed and 4 records here, and
    // after deleting every disc, 0 listed and 1 record.
    EXPECT_EQ(Find<QLabel>("TotalCDs1")->text(), "3");
    EXPECT_EQ(TitleDatabase(right).RecordCount(), 4);

    // With nothing selected, Delete and Export each tell kSelectFirst and do nothing.
    window_.SetSelection(1, Selection(3, false));
    Find<QPushButton>("Delete1")->click();
    EXPECT_EQ(prompts_.told.back(), kSelectFirst);
    Find<QPushButton>("Export1")->click();
    EXPECT_EQ(prompts_.told.back(), kSelectFirst);
    Find<QPushButton>("SelectAll1")->click();
    Find<QPushButton>("Delete1")->click();
    EXPECT_EQ(Find<QLabel>("TotalCDs1")->text(), "0");
    EXPECT_EQ(TitleDatabase(right).RecordCount(), 1);
}

TEST_F(ManagerWindowTest, TellsWhenTheFileChangedBeforeDeleting) {
    const auto path = Make("a.dat", {Disc(1), Disc(2)});
    window_.OpenDatabase(0, QString::fromStdString(path.string()));
    // The file gains a disc after the window has read it, so Delete tells kChangedMeanwhile, asks
    // no question and deletes nothing: the count now shows 3 and the file holds its 4 records.
    TitleDatabase(path).AppendDiscs(std::vector<DiscRecord>{Disc(3)});
    Find<QPushButton>("SelectAll0")->click();
    Find<QPushButton>("Delete0")->click();
    EXPECT_EQ(prompts_.told.back(), kChangedMeanwhile);
    EXPECT_TRUE(prompts_.questions.isEmpty());
    EXPECT_EQ(Find<QLabel>("TotalCDs0")->text(), "3");
    EXPECT_EQ(TitleDatabase(path).RecordCount(), 4);
}

TEST_F(ManagerWindowTest, ReorderAndExitAsk) {
    window_.OpenDatabase(0, QString::fromStdString(Make("a.dat", {Disc(1)}).string()));
    // Answering no to the reorder question reports nothing; answering yes reports kReordered.
    prompts_.yes = false;
    Find<QPushButton>("Reorder0")->click();
    EXPECT_EQ(prompts_.asked.back(), QString("Reorder?: ") + kReorderQuestion + " [Yes]");
    EXPECT_TRUE(prompts_.told.isEmpty());
    prompts_.yes = true;
    Find<QPushButton>("Reorder0")->click();
    EXPECT_EQ(prompts_.told.back(), kReordered);

    // A close event is accepted only if the exit question, which defaults to No, is answered yes.
    QCloseEvent refused;
    prompts_.yes = false;
    QApplication::sendEvent(&window_, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(prompts_.asked.back(), "Exit TAVR Manager: Are you sure you wish to exit? [No]");
    QCloseEvent accepted;
    prompts_.yes = true;
    QApplication::sendEvent(&window_, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
}

// Another program rewriting the file holds its lock for a while: the window goes on running
// its events, shows "Please wait..." under the step's caption and says who holds the file, and
// the step then ends.
TEST_F(ManagerWindowTest, AStepWaitingForTheFilePaintsItsStatus) {
    const auto path = Make("a.dat", {Disc(1), Disc(2), Disc(3)});
    window_.OpenDatabase(0, QString::fromStdString(path.string()));
    // The window is shown so that the status window can be visible while the step runs.
    window_.show();
    Find<QPushButton>("SelectAll0")->click();

    // The other program: a process of its own with an exclusive lock, let go after 2 s.
    int ready[2];
    // The child writes into this pipe once it holds the lock, and the parent waits for that before
    // clicking Delete; without the pipe the window could reach the file first.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child takes an exclusive flock, reports 'y' or 'n', holds the lock for 2 s, and leaves
    // through _exit so that none of the parent's test teardown runs in it.
    if (other == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        (void)!::write(ready[1], locked ? "y" : "n", 1);
        ::usleep(2000000);
        ::_exit(0);
    }
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(locked, 'y');

    // The timer can fire only while the window keeps running events during the blocked step, so
    // ticks counts that; each tick samples the status window.
    int ticks = 0;
    QString shown;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] {
        ++ticks;
        const auto* status = window_.findChild<StatusWindow*>();
        if (!status || !status->isVisible()) return;
        const QString note = status->findChild<QLabel*>("Note")->text();
        // Keeps the first visible state, then only states whose note is not empty, so a later tick
        // after the note has been cleared cannot replace the busy message.
        if (shown.isEmpty() || !note.isEmpty())
            shown = status->windowTitle() + ": " + status->findChild<QLabel*>("Label1")->text() +
                    " " + note;
    });
    clock.start(50);
    // Nothing runs the event loop after this click, so the checks below depend on Delete having
    // ended by the time the click returns.
    Find<QPushButton>("Delete0")->click();
    // Waiting for the child reaps it, so it does not outlive the test.
    int exitStatus = 0;
    ::waitpid(other, &exitStatus, 0);
    EXPECT_GT(ticks, 0) << "the window ran no event while the step waited";
    // kDatabaseBusy takes the holder's process id, so the expected note names the child.
    EXPECT_EQ(shown, "Deleting CDs...: Please wait... " + QString(kDatabaseBusy).arg(other));
    // One question covers all three discs because the fake answers yes to all; the file is left
    // with only its 1 extra record.
    EXPECT_EQ(prompts_.questions.size(), 1);
    EXPECT_EQ(TitleDatabase(path).RecordCount(), 1);
    EXPECT_EQ(Find<QLabel>("TotalCDs0")->text(), "0");
    // Once the step has ended, the busy note is cleared.
    EXPECT_TRUE(window_.findChild<StatusWindow*>()->findChild<QLabel*>("Note")->text().isEmpty());
}

// The count of a large database stands beside its caption, not over it.
TEST_F(ManagerWindowTest, TheCountOfAHundredThousandDiscsLeavesItsCaptionWhole) {
    // Each side's caption is found by its text and by which half of the window it lies in: the
    // left half for "0", the right half for "1".
    for (const char* side : {"0", "1"}) {
        QLabel* count = Find<QLabel>((std::string("TotalCDs") + side).c_str());
        QLabel* caption = nullptr;
        for (QLabel* label : window_.findChildren<QLabel*>())
            if (label->text() == "Total Number of CDs in database:" &&
                (label->x() < window_.width() / 2) == (side[0] == '0'))
                caption = label;
        ASSERT_NE(caption, nullptr);
        count->setText("100000");
        // The right edge of the caption's drawn text comes from the text's advance, not from the
        // label's width.
        const int captionInkRight =
            caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
        // The left edge of the count's drawn text: for a right-aligned label, the contents' left
        // edge plus the width the text leaves free; otherwise the contents' left edge.
        const int countInkLeft =
            count->x() + count->contentsRect().left() +
            (count->alignment() & Qt::AlignRight
                 ? count->contentsRect().width() - count->fontMetrics().horizontalAdvance("100000")
                 : 0);
        EXPECT_LT(captionInkRight, countInkLeft) << side;
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->width());
        EXPECT_LE(count->fontMetrics().horizontalAdvance("100000"), count->width());
        EXPECT_LE(count->geometry().right(), window_.width());
        // No other direct child of the window may overlap either label; top-level windows, such as
        // the status window, are skipped.
        for (QWidget* other : window_.findChildren<QWidget*>()) {
            if (other == count || other == caption || other->parent() != &window_ ||
                other->isWindow())
                continue;
            EXPECT_FALSE(other->geometry().intersects(count->geometry()) ||
                         other->geometry().intersects(caption->geometry()))
                << other->objectName().toStdString() << " " << side;
        }
    }
    // When TAVR_SHOTS names a directory, a picture of the window is saved there for inspection.
    if (const char* shots = std::getenv("TAVR_SHOTS"))
        window_.grab().save(QString(shots) + "/zuldo-counts.png");
}

// A short message keeps the whole of the program's title in its title bar.
TEST(ManagerMessageBox, IsAsWideAsItsTitle) {
    const auto box = MakeMessageBox(nullptr, QMessageBox::Information, kProgramTitle, kReordered,
                                    QMessageBox::Ok);
    box->show();
    QFont bold = box->font();
    bold.setBold(true);
    // The box must be at least as wide as the title in bold plus 100 pixels, so the title bar can
    // hold the whole title.
    EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(kProgramTitle) + 100);
}

// A file the user may only read: what would change it is disabled, and the user is told why
// as it opens.
TEST_F(ManagerWindowTest, AReadOnlyDatabaseOffersOnlyWhatReads) {
    const auto readOnly = Make("a.dat", {Disc(1), Disc(2)});
    const auto writable = Make("b.dat", {Disc(3)});
    // The directory lets others read and enter it, so a user other than its owner can still reach
    // the file, which no one may write.
    std::filesystem::permissions(
        dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    {
        // root may write any file: open it as a user who may not.
        const bool root = ::geteuid() == 0;
        // Permission bits do not stop root from writing, so when running as root the file is
        // opened under another effective user id, and root is restored afterwards.
        if (root) {
            ASSERT_EQ(::seteuid(65534), 0);
        }
        window_.OpenDatabase(0, QString::fromStdString(readOnly.string()));
        if (root) {
            ASSERT_EQ(::seteuid(0), 0);
        }
    }
    window_.OpenDatabase(1, QString::fromStdString(writable.string()));
    ASSERT_TRUE(window_.BrowserAt(0).Loaded());
    // Only the read-only file produces a message, kReadOnly with its path, and only once; the
    // writable file tells nothing.
    EXPECT_EQ(prompts_.told, QStringList{QString(kReadOnly).arg(readOnly.c_str())});
    EXPECT_EQ(Find<QLabel>("TotalCDs0")->text(), "2");
    // Whatever only reads the left file stays enabled, as does whatever writes the right one;
    // Delete and Reorder on the left, and Copy from right to left, are disabled.
    for (const char* name : {"SelectAll0", "Invert0", "MoreInfo0", "Export0", "SelectUnique0",
                             "Copy0", "Delete1", "Reorder1"})
        EXPECT_TRUE(Find<QPushButton>(name)->isEnabled()) << name;
    for (const char* name : {"Delete0", "Reorder0", "Copy1"})
        EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
}

// Esc is the key of Exit, the window's cancel button, wherever the focus is.
TEST_F(ManagerWindowTest, EscAsksToExit) {
    window_.OpenDatabase(0, QString::fromStdString(Make("a.dat", {Disc(1)}).string()));
    prompts_.yes = false;
    // Escape sent to the list, to a button and to the window itself must each raise the exit
    // question exactly once; asked is cleared before each so the counts stay apart.
    for (QWidget* focus : {static_cast<QWidget*>(Find<QListView>("DatabaseCDs0")),
                           static_cast<QWidget*>(Find<QPushButton>("SelectAll0")),
                           static_cast<QWidget*>(&window_)}) {
        prompts_.asked.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        EXPECT_EQ(prompts_.asked,
                  QStringList{"Exit TAVR Manager: Are you sure you wish to exit? [No]"})
            << focus->objectName().toStdString();
    }
}

}  // namespace
}  // namespace tavr::manager
