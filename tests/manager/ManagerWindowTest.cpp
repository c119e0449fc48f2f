// The main window with every prompt answered by the test: what it tells the user, which
// buttons it enables, and that its buttons reach the files.
#include "manager/ManagerWindow.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <deque>

#include "../titledb/DatabaseFiles.h"
#include "manager/Texts.h"

namespace tavr::manager {
namespace {

using tavr::testing::Disc;

class FakePrompts : public Prompts {
  public:
    QString ChooseDatabase(QWidget*) override { return chosen; }
    bool AskYesNo(QWidget*, const QString& text, const QString& title, bool noIsDefault) override {
        asked.push_back(title + ": " + text + (noIsDefault ? " [No]" : " [Yes]"));
        return yes;
    }
    void Tell(QWidget*, const QString& text, Icon) override { told.push_back(text); }
    Answer AskYesNoAll(QWidget*, QuestionMode mode, const QString& title) override {
        questions.push_back(QString::fromStdString(QuestionCaption(mode)) + ": " + title);
        return answer;
    }
    QString chosen;
    bool yes = true;
    Answer answer = Answer::kYesToAll;
    QStringList asked, told, questions;
};

class ManagerWindowTest : public tavr::testing::TempDirTest {
  protected:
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
    ManagerWindow window_{prompts_};
};

TEST_F(ManagerWindowTest, StartsWithOnlyTheOpenButtonsAndExitEnabled) {
    EXPECT_EQ(window_.windowTitle(), "Tavrine Database Manager");
    for (QPushButton* button : window_.findChildren<QPushButton*>()) {
        const QString name = button->objectName();
        const bool enabled = name.startsWith("SelectDatabase") || name == "Exit";
        EXPECT_EQ(button->isEnabled(), enabled) << name.toStdString();
    }
}

TEST_F(ManagerWindowTest, OpensBothBrowsersAndEnablesCopyOnlyThen) {
    window_.OpenDatabase(0, QString::fromStdString(Make("a.dat", {Disc(1), Disc(2)}).string()));
    EXPECT_EQ(Find<QLabel>("TotalCDs0")->text(), "2");
    EXPECT_TRUE(Find<QPushButton>("Delete0")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("Copy0")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("SelectUnique0")->isEnabled());
    prompts_.chosen = QString::fromStdString(Make("b.dat", {Disc(2)}).string());
    Find<QPushButton>("SelectDatabase1")->click();
    EXPECT_EQ(Find<QLineEdit>("DatabaseName1")->text(), prompts_.chosen);
    EXPECT_TRUE(Find<QPushButton>("Copy0")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("SelectUnique1")->isEnabled());
    EXPECT_TRUE(prompts_.told.isEmpty()) << prompts_.told.join("|").toStdString();
}

TEST_F(ManagerWindowTest, RefusesTheSameFileUnderAnotherNameAndInvalidFiles) {
    const auto path = Make("a.dat", {Disc(1)});
    std::filesystem::create_symlink(path, dir_ / "link.dat");
    window_.OpenDatabase(0, QString::fromStdString(path.string()));
    window_.OpenDatabase(1, QString::fromStdString((dir_ / "link.dat").string()));
    window_.OpenDatabase(1, QString::fromStdString((dir_ / "." / "a.dat").string()));
    EXPECT_EQ(prompts_.told, QStringList({kSameDatabase, kSameDatabase}));
    EXPECT_FALSE(window_.BrowserAt(1).Loaded());

    DiscRecord bad = Disc(5);
    bad.TrackCount = 41;
    window_.OpenDatabase(0, QString::fromStdString(Make("bad.dat", {bad}).string()));
    EXPECT_EQ(prompts_.told.back(), kNotValid);
    EXPECT_FALSE(window_.BrowserAt(0).Loaded());
    EXPECT_EQ(Find<QLineEdit>("DatabaseName0")->text(), "");
    EXPECT_EQ(Find<QLabel>("TotalCDs0")->text(), "0");
    EXPECT_FALSE(Find<QPushButton>("Delete0")->isEnabled());
}

TEST_F(ManagerWindowTest, SelectUniqueCopyAndDeleteThroughTheButtons) {
    const auto right = Make("b.dat", {Disc(2, "two")});
    window_.OpenDatabase(0, QString::fromStdString(
                                Make("a.dat", {Disc(1, "one"), Disc(2, "two"), Disc(3)}).string()));
    window_.OpenDatabase(1, QString::fromStdString(right.string()));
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
    EXPECT_EQ(prompts_.questions, QStringList({"Overwrite existing CD: two"}));
    EXPECT_EQ(Find<QLabel>("TotalCDs1")->text(), "3");
    EXPECT_EQ(TitleDatabase(right).RecordCount(), 4);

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
    prompts_.yes = false;
    Find<QPushButton>("Reorder0")->click();
    EXPECT_EQ(prompts_.asked.back(), QString("Reorder?: ") + kReorderQuestion + " [Yes]");
    EXPECT_TRUE(prompts_.told.isEmpty());
    prompts_.yes = true;
    Find<QPushButton>("Reorder0")->click();
    EXPECT_EQ(prompts_.told.back(), kReordered);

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

}  // namespace
}  // namespace tavr::manager
