// The Title Editor window on the offscreen platform, with synthesized events as Qt delivers
// them: what the user types, clicks and pastes reaches the record, what the program shows
// does not.
#include "editor/TitleEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdlib>
#include <fstream>

#include "EditorFixture.h"
#include "editor/FindDialog.h"
#include "playback/Panel.h"
#include "shell/Settings.h"
#include "ui/DisplayBox.h"
#include "ui/PanelWidgets.h"

namespace tavr {
namespace {

// Sends one left-button mouse event straight to the widget with sendEvent, so it is handled before
// this call returns; `at` is in the widget's own coordinates and the global point is mapped from
// it.
void Mouse(QWidget& target, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    const QPointF global = target.mapToGlobal(QPointF(at));
    // The left button counts as held for a press or a double-click and as released on a release,
    // while the event's own button stays the left one in every case.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, held, modifiers);
    QApplication::sendEvent(&target, &event);
}

// A press and then a release at the same point with the same modifiers, so a widget that acts on
// release sees a complete click.
void Click(QWidget& target, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    Mouse(target, QEvent::MouseButtonPress, at, modifiers);
    Mouse(target, QEvent::MouseButtonRelease, at, modifiers);
}

// Clicks the centre of the widget's own rectangle, for buttons and labels that answer a click
// anywhere on them.
void Click(QWidget& target) {
    Click(target, target.rect().center());
}

// A whole click first, then a second press, the double-click event and its release, so the widget
// sees the first click before the double click.
void DoubleClick(QWidget& target, QPoint at) {
    Click(target, at);
    Mouse(target, QEvent::MouseButtonPress, at);
    Mouse(target, QEvent::MouseButtonDblClick, at);
    Mouse(target, QEvent::MouseButtonRelease, at);
}

// The press and the release carry the same key, text and modifiers, so widgets that act on either
// one see the keystroke.
void Key(QWidget& target, int key, const QString& text = {}, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(&target, &release);
}

void Type(QWidget& target, const QString& text) {
    // An ASCII character goes as its upper-case code, which is how Qt numbers letter keys
    // (Qt::Key_A is 'A'); any other character goes with key 0 and only its text. For example, 'm'
    // sends key 'M' with text "m".
    for (const QChar c : text)
        Key(target, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, QString(c));
}

// The middle of a line of the track list, in its viewport.
QPoint LinePoint(QListWidget& list, int line) {
    // visualItemRect is in viewport coordinates, so the point must be sent to list.viewport(), not
    // to the list itself.
    return list.visualItemRect(list.item(line)).center();
}

// Packs the text colour with red in the low byte, green in the next and blue in the third, so it
// can be compared with the colour:: constants; for example, pure red (255, 0, 0) packs to 255.
std::int32_t ForeColour(const QLabel& label) {
    const QColor c = label.palette().color(QPalette::WindowText);
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}
// The same packing, for the background colour.
std::int32_t BackColour(const QLabel& label) {
    const QColor c = label.palette().color(QPalette::Window);
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Track lengths in milliseconds, as the list shows them: 200000 is [03:20], and the four add up to
// 620000.
const std::vector<std::int32_t> kFour{180000, 200000, 150000, 90000};

class TitleEditorTest : public EditorFixture {
  protected:
    // Each test starts from an ini file that has only Installed=1; a test may write its own ini
    // before calling Open.
    TitleEditorTest() { std::ofstream(dir_ / "tavr.ini") << "[Settings]\nInstalled=1\n"; }

    TitleEditor& Open() {
        // Settings are read from dir_ only here, so an ini written earlier in the test is the one
        // the editor sees.
        settings_ = std::make_unique<Settings>(dir_);
        EditorHost host;
        // The host callbacks only count reload requests and closes by the user, so the tests can
        // check them.
        host.reloadPending = [this] { ++reloads_; };
        host.closedByUser = [this] { ++closedByUser_; };
        EditorDialogs dialogs{
            [this](const QString& title, const QString&, bool) {
                asked_.push_back(title.toStdString());
                return Answer();
            },
            [this](const QString& text) { errors_.push_back(text.toStdString()); },
            [this](QDialog& dialog) {
                // The dialog is only shown, not run in a loop of its own. runFind_ then drives it
                // with synthesized events, and whatever result the dialog was left with is
                // returned. With no runFind_, the dialog's result is returned untouched.
                dialog.show();
                if (runFind_) runFind_(static_cast<FindDialog&>(dialog));
                return dialog.result();
            },
        };
        editor_ =
            std::make_unique<TitleEditor>(std::move(host), drive_, *database_, *settings_, dialogs);
        // Show
        editor_->Show();
        return *editor_;
    }

    // True only while Apply and Cancel are both drawn in white; they stand grey while nothing is
    // pending.
    bool Pending() const {
        return ForeColour(*editor_->Changes(0)) == colour::kWhite &&
               ForeColour(*editor_->Changes(1)) == colour::kWhite;
    }

    // ListMode(0) switches the track list to edit mode; the editor opens in select mode, which is
    // ListMode(1).
    void EditMode() { Click(*editor_->ListMode(0)); }

    std::unique_ptr<Settings> settings_;
    std::unique_ptr<TitleEditor> editor_;
    // Set by a test before it clicks Find, to drive the Find dialog while it is open.
    std::function<void(FindDialog&)> runFind_;
    int closedByUser_ = 0;
};

// A DiscOf record with CDType -1 and its own artist on each track, "title artist k" for track k.
DiscRecord Compiled(const std::vector<std::int32_t>& lengths, const std::string& title) {
    DiscRecord record = DiscOf(lengths, title);
    record.CDType = -1;
    for (int k = 1; k <= record.TrackCount; ++k)
        record.SetTrackArtist(k, title + " artist " + std::to_string(k));
    return record;
}

TEST_F(TitleEditorTest, ShowsTheDiscInTheDrive) {
    // Each field below shows up in the form: PlayMode 4 lights option 4, PlayCycle -1 the cyclic
    // box, StartTrack 3 the tag of Info(4), and the mark on track 2 row 1 of the list.
    DiscRecord record = DiscOf(kFour, "Harbour Lights");
    record.CDArtist = "The Ensemble";
    record.PlayMode = 4;
    record.PlayCycle = -1;
    record.StartTrack = 3;
    record.SetSelected(2, true);
    Store({record});
    // The inserted disc has the same lengths as the stored record, so the record on view is the
    // disc in the drive.
    Insert(kFour);
    TitleEditor& editor = Open();
    EXPECT_EQ(editor.windowTitle(), "CD Title Editor");
    EXPECT_EQ(editor.CDInfo(0)->text(), "Harbour Lights");
    EXPECT_EQ(editor.CDInfo(3)->text(), "The Ensemble");
    // A disc that is not Compiled shows the disc artist box CDInfo(3), while the track artist box
    // CDInfo(1) stays hidden.
    EXPECT_FALSE(editor.CDInfo(1)->isVisibleTo(&editor));
    EXPECT_EQ(editor.CDInfo(2)->text(), "Track 1");
    EXPECT_EQ(editor.ArtistCaption()->text(), "CD Artist");
    ASSERT_EQ(editor.TrackList()->count(), 4);
    EXPECT_EQ(editor.TrackList()->item(1)->text(), "02. Track 2 [03:20]");
    EXPECT_TRUE(editor.TrackList()->item(1)->isSelected());
    EXPECT_FALSE(editor.TrackList()->item(0)->isSelected());
    // The Info tags: 4 tracks, 620000 ms in all, 1 marked track, 200000 ms marked (track 2), and
    // start track 3.
    EXPECT_EQ(editor.Info(0)->Tag(), "4");
    EXPECT_EQ(editor.Info(1)->Tag(), "620000");
    EXPECT_EQ(editor.Info(2)->Tag(), "1");
    EXPECT_EQ(editor.Info(3)->Tag(), "200000");
    EXPECT_EQ(editor.Info(4)->Tag(), "3");
    EXPECT_EQ(BackColour(*editor.YCDMode(4)), colour::kBrightGreen);
    EXPECT_EQ(BackColour(*editor.YCDMode(1)), colour::kDarkGreen);
    EXPECT_EQ(BackColour(*editor.YCDMode(kCyclicBox)), colour::kYellow);
    EXPECT_EQ(ForeColour(*editor.YCDMControl(kCyclicBox)), colour::kGrey);
    EXPECT_EQ(BackColour(*editor.ListMode(1)), colour::kBrightGreen);
    EXPECT_EQ(ForeColour(*editor.ChangeTrack(0)), colour::kGrey);
    // In select mode the title box takes no input.
    EXPECT_FALSE(editor.CDInfo(0)->isEnabled());
    EXPECT_FALSE(Pending());
}

// Showing a Compiled record sets the artist box from the program; that must not land in the
// current track of the list shown before.
TEST_F(TitleEditorTest, TextSetByTheProgramIsNoEdit) {
    Store({Compiled(kFour, "First"), Compiled(kFour, "Second")});
    TitleEditor& editor = Open();
    EditMode();
    Click(*editor.TrackList()->viewport(), LinePoint(*editor.TrackList(), 2));
    ASSERT_EQ(editor.Model().CurrentLine(), 2);
    // The first stored record is record 2, so Next shows record 3, "Second".
    Click(*editor.SelectCD(0));  // Next
    EXPECT_EQ(editor.Model().RecordNo(), 3);
    EXPECT_EQ(editor.CDInfo(1)->text(), "Second artist 1");
    EXPECT_EQ(editor.Model().Record().TrackArtist(3), "Second artist 3");
    EXPECT_EQ(editor.Model().Record().TrackArtist(1), "Second artist 1");
    EXPECT_FALSE(editor.Model().ChangesPending());
    EXPECT_FALSE(Pending());
    EXPECT_TRUE(asked_.empty());
}

// A character the file's code page cannot hold is shown as the "?" the file will hold, and the
// user is told why once.
TEST_F(TitleEditorTest, ACharacterTheFileCannotHoldShowsAsStored) {
    Store({DiscOf(kFour, "Disc")});
    TitleEditor& editor = Open();
    EditMode();
    QLineEdit& box = *editor.CDInfo(0);
    box.setFocus();
    box.selectAll();
    // Windows-1252 holds 'é' but not 'Ω', so only the 'Ω' turns into '?'.
    Type(box, QString::fromUtf8("Café \u03A9 Ohm"));
    EXPECT_EQ(box.text(), QString::fromUtf8("Café ? Ohm"));
    // After the replacement the cursor stays at the end of the text, as it would after plain
    // typing.
    EXPECT_EQ(box.cursorPosition(), box.text().size());
    EXPECT_EQ(editor.Model().Record().CDTitle, "Café ? Ohm");
    // Queued events are run before the messages are counted, so a message posted through the event
    // loop is counted too.
    QApplication::processEvents();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("Windows-1252"), std::string::npos);

    QLineEdit& track = *editor.CDInfo(2);
    track.setFocus();
    track.selectAll();
    Type(track, QString::fromUtf8("\u2603 Snow"));
    EXPECT_EQ(track.text(), "? Snow");
    QApplication::processEvents();
    // A second character the code page cannot hold, typed in another box, brings no further
    // message.
    EXPECT_EQ(errors_.size(), 1u);  // once

    // Apply writes to the file; Stored(2) is the only stored disc.
    Click(*editor.Changes(0));  // Apply
    EXPECT_EQ(Stored(2).CDTitle, "Café ? Ohm");
    EXPECT_EQ(Stored(2).TrackTitle(1), "? Snow");
}

// Tab walks the form from top to bottom, whichever artist box is shown.
TEST_F(TitleEditorTest, TabFollowsTheForm) {
    Store({DiscOf(kFour, "Album"), Compiled(kFour, "Compiled")});
    TitleEditor& editor = Open();
    // Starts at the title box and presses Tab three times, recording where the focus goes each
    // time; it stops early if nothing has focus.
    auto walk = [&editor] {
        std::vector<QWidget*> order{editor.CDInfo(0)};
        editor.CDInfo(0)->setFocus();
        for (int i = 0; i < 3; ++i) {
            QWidget* focus = editor.focusWidget();
            if (!focus) break;
            Key(*focus, Qt::Key_Tab);
            order.push_back(editor.focusWidget());
        }
        return order;
    };
    editor.activateWindow();
    EditMode();
    // For this album disc, the disc artist box CDInfo(3) comes between the title box and the track
    // title box.
    EXPECT_EQ(walk(), (std::vector<QWidget*>{editor.CDInfo(0), editor.CDInfo(3), editor.CDInfo(2),
                                             editor.TrackList()}));
    // The Compiled disc shows the track artist box CDInfo(1) in the same place in the walk.
    Click(*editor.SelectCD(0));  // Next: the Compiled disc
    EditMode();
    EXPECT_EQ(walk(), (std::vector<QWidget*>{editor.CDInfo(0), editor.CDInfo(1), editor.CDInfo(2),
                                             editor.TrackList()}));
}

// The captions of the play-mode group stand apart from each other and from the option boxes.
TEST_F(TitleEditorTest, PlayModeCaptionsDoNotTouch) {
    Store({DiscOf(kFour, "Disc")});
    TitleEditor& editor = Open();
    // The ink of the group's own captions, in the right column of the window: a caption's text
    // stands centred in its label, which is taller than the letters.
    std::vector<std::pair<QString, QRect>> places;
    for (QLabel* label : editor.findChildren<QLabel*>()) {
        // The bounds are in the settings' units, 15 to a pixel, the same scale that turns
        // TitleEditLeft=3000 into x 200 below. The test keeps only labels with text that lie right
        // of 420 px and above 240 px.
        if (label->text().isEmpty() || label->x() < 6300 / 15 || label->y() >= 3600 / 15) continue;
        const QFontMetrics metrics(label->font());
        const QRect box = label->contentsRect().translated(label->pos());
        // The label centres its line of text vertically. For a box 20 px high with a font 14 px
        // high and an ascent of 11, the baseline is at top + 3 + 11.
        const int baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
        // tightBoundingRect is measured from the baseline origin, so it is moved to the label's
        // left edge and computed baseline in window coordinates.
        QRect ink = metrics.tightBoundingRect(label->text()).translated(box.left(), baseline);
        places.emplace_back(label->text(), ink);
    }
    // The six option boxes join the captions, with their whole geometry as their place.
    for (int i = 0; i < 6; ++i)
        places.emplace_back(QString("option %1").arg(i), editor.YCDMode(i)->geometry());
    // Three free pixels between any two of them, so that the eye tells them apart.
    constexpr int kGap = 2;
    // Every pair is checked once; each rect is grown by kGap on every side and must still not meet
    // the other.
    for (std::size_t a = 0; a < places.size(); ++a)
        for (std::size_t b = a + 1; b < places.size(); ++b)
            EXPECT_FALSE(
                places[a].second.adjusted(-kGap, -kGap, kGap, kGap).intersects(places[b].second))
                << places[a].first.toStdString() << " touches " << places[b].first.toStdString();
    // When TAVR_SHOTS names a directory, a picture of the window is saved there for a person to
    // look at.
    if (const char* shots = std::getenv("TAVR_SHOTS"))
        editor.grab().save(QString(shots) + "/title-editor.png");
}

// name becomes the test's suffix, edit is done to the title box, and title is the CDTitle the
// record must then hold.
struct BoxEdit {
    const char* name;
    std::function<void(QLineEdit&)> edit;
    const char* title;
};

class EveryUserEdit : public TitleEditorTest, public ::testing::WithParamInterface<BoxEdit> {};

TEST_P(EveryUserEdit, MarksChangesPending) {
    Store({DiscOf(kFour, "Some Title")});
    TitleEditor& editor = Open();
    EditMode();
    QLineEdit& box = *editor.CDInfo(0);
    box.setFocus();
    // Every edit starts with the cursor before the first letter of "Some Title".
    box.setCursorPosition(0);
    GetParam().edit(box);
    EXPECT_EQ(editor.Model().Record().CDTitle, GetParam().title);
    EXPECT_TRUE(editor.Model().ChangesPending());
    EXPECT_TRUE(Pending());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EveryUserEdit,
    ::testing::Values(BoxEdit{"Typing", [](QLineEdit& b) { Type(b, "My "); }, "My Some Title"},
                      BoxEdit{"DeleteKey", [](QLineEdit& b) { Key(b, Qt::Key_Delete); },
                              "ome Title"},
                      BoxEdit{"Cut",
                              [](QLineEdit& b) {
                                  // Characters 0 to 4 are "Some ", so the cut leaves "Title".
                                  b.setSelection(0, 5);
                                  b.cut();
                              },
                              "Title"},
                      BoxEdit{"PasteWithLineBreaks",
                              [](QLineEdit& b) {
                                  // The line break arrives as a space, and the pasted "Two Lines "
                                  // goes in before the old text.
                                  QApplication::clipboard()->setText("Two\nLines ");
                                  b.paste();
                              },
                              "Two Lines Some Title"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleEditorTest, EnterStoresTheTitleAndMovesToTheNextTrack) {
    Store({DiscOf(kFour, "Disc")});
    TitleEditor& editor = Open();
    EditMode();
    QLineEdit& title = *editor.CDInfo(2);
    title.setFocus();
    title.selectAll();
    Type(title, "Opening");
    // Return goes with the "\r" text that a keyboard gives it.
    Key(title, Qt::Key_Return, "\r");
    EXPECT_EQ(editor.Model().Record().TrackTitle(1), "Opening");
    EXPECT_EQ(editor.Model().CurrentLine(), 1);
    EXPECT_EQ(title.text(), "Track 2");
    EXPECT_EQ(editor.TrackList()->item(0)->text(), "01. Opening [03:00]");
    EXPECT_TRUE(editor.TrackList()->item(1)->isSelected());
    EXPECT_FALSE(editor.TrackList()->item(0)->isSelected());

    // On the last line Enter keeps the line.
    Click(*editor.TrackList()->viewport(), LinePoint(*editor.TrackList(), 3));
    Key(title, Qt::Key_Return, "\r");
    EXPECT_EQ(editor.Model().CurrentLine(), 3);
}

TEST_F(TitleEditorTest, SelectModeStoresTheMarksAndEditModeKeepsOneLine) {
    Store({DiscOf(kFour, "Disc")});
    TitleEditor& editor = Open();
    QListWidget& list = *editor.TrackList();
    Click(*list.viewport(), LinePoint(list, 1));
    Click(*list.viewport(), LinePoint(list, 3), Qt::ControlModifier);
    EXPECT_EQ(editor.Model().SelectedCount(), 2);
    // The record holds a marked track as -1.
    EXPECT_EQ(editor.Model().Record().TrackSelected[3], -1);
    EXPECT_EQ(editor.Info(2)->Tag(), "2");
    // 200000 + 90000 = 290000 ms marked.
    EXPECT_EQ(editor.Info(3)->Tag(), "290000");
    EXPECT_TRUE(Pending());

    // Cancel drops the marks and ends the pending state.
    Click(*editor.Changes(1));  // Cancel
    EXPECT_FALSE(Pending());
    EditMode();
    // In edit mode neither Ctrl nor Shift widens the selection; the current line stays the only
    // one, and nothing becomes pending.
    Click(*list.viewport(), LinePoint(list, 2), Qt::ControlModifier);
    Click(*list.viewport(), LinePoint(list, 0), Qt::ShiftModifier);
    EXPECT_EQ(list.selectedItems().size(), 1);
    EXPECT_FALSE(Pending());
    EXPECT_EQ(editor.Model().SelectedCount(), 0);
}

TEST_F(TitleEditorTest, TrackCommandsAnswerADoubleClickOnTheDiscInTheDrive) {
    Store({DiscOf(kFour, "Disc")});
    Insert(kFour);
    TitleEditor& editor = Open();
    EditMode();
    // The track commands are drawn white in edit mode with the disc in the drive, and grey in
    // select mode.
    EXPECT_EQ(ForeColour(*editor.ChangeTrack(1)), colour::kWhite);
    Click(*editor.TrackList()->viewport(), LinePoint(*editor.TrackList(), 2));
    Click(*editor.ChangeTrack(1));  // a single click does nothing
    EXPECT_EQ(editor.TrackList()->count(), 4);
    DoubleClick(*editor.ChangeTrack(1), editor.ChangeTrack(1)->rect().center());
    EXPECT_EQ(editor.TrackList()->count(), 3);
    EXPECT_EQ(editor.TrackList()->item(1)->text(), "02. Track 2 [05:50]");
    EXPECT_TRUE(editor.TrackList()->item(1)->isSelected());
    EXPECT_EQ(editor.Info(0)->Tag(), "3");
    EXPECT_TRUE(Pending());
}

TEST_F(TitleEditorTest, CompiledShowsTheTrackArtistAndBackKeepsBoth) {
    DiscRecord record = Compiled(kFour, "Mix");
    // CDType 0 with its own disc artist, while the per-track artists from Compiled stay in the
    // record.
    record.CDType = 0;
    record.CDArtist = "Disc Artist";
    Store({record});
    TitleEditor& editor = Open();
    // CDType(1) makes the disc Compiled, so the artist box swaps to the first track's artist.
    Click(*editor.CDType(1));
    EXPECT_EQ(editor.ArtistCaption()->text(), "Track Artist");
    EXPECT_TRUE(editor.CDInfo(1)->isVisibleTo(&editor));
    EXPECT_FALSE(editor.CDInfo(3)->isVisibleTo(&editor));
    EXPECT_EQ(editor.CDInfo(1)->text(), "Mix artist 1");
    // Going back to CDType(0) shows the disc artist again and keeps every track artist as it was.
    Click(*editor.CDType(0));
    EXPECT_EQ(editor.CDInfo(3)->text(), "Disc Artist");
    EXPECT_EQ(editor.Model().Record().TrackArtist(1), "Mix artist 1");
    EXPECT_TRUE(Pending());
}

TEST_F(TitleEditorTest, PositionComesFromTheSettingsAndGoesBack) {
    // The positions are in units 15 to a pixel.
    std::ofstream(dir_ / "tavr.ini")
        << "[Settings]\nInstalled=1\n[Windows]\nTitleEditTop=1500\nTitleEditLeft=3000\n"
           "TitleEditOnTop=1\n";
    Store({DiscOf(kFour, "Disc")});
    TitleEditor& editor = Open();
    // 3000 / 15 = 200 and 1500 / 15 = 100.
    EXPECT_EQ(editor.pos(), QPoint(200, 100));
    EXPECT_TRUE(editor.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    editor.move(300, 150);
    // Unload hides the window and writes its place back in the same units: 300 * 15 = 4500 and 150
    // * 15 = 2250.
    editor.Unload();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(settings_->TitleEditLeft(), 4500);
    EXPECT_EQ(settings_->TitleEditTop(), 2250);
}

TEST_F(TitleEditorTest, ClosingAsksAndAFailedSaveKeepsTheWindowOpen) {
    Store({DiscOf(kFour, "Disc")});
    // The database is opened read-only, so saving on close fails.
    database_ = std::make_unique<TitleDatabase>(dir_ / "TAVR.DAT", TitleDatabase::Access::ReadOnly);
    TitleEditor& editor = Open();
    // Choosing play mode 3 is an edit that makes closing ask.
    Click(*editor.YCDMode(3));
    // Yes means save. The save fails, so one error is shown, the window stays open, and the host
    // hears nothing.
    answers_ = {true};
    editor.close();
    EXPECT_EQ(asked_, std::vector<std::string>{"Changes not saved!"});
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(closedByUser_, 0);

    // No gives up the change, so the window closes and the host is told once.
    answers_ = {false};
    editor.close();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(closedByUser_, 1);
}

// The key that answers a question box or leaves the Find dialog goes down in that box; once the
// box is gone, its release reaches the editor's focus, the track list.
void ReleaseAfterTheBox(TitleEditor& editor, int key, const QString& text = {}) {
    // An ASSERT in a void helper ends only the helper; the test goes on and reports the failure.
    QWidget* focus = editor.focusWidget();
    ASSERT_EQ(focus, editor.TrackList()) << "the release would go elsewhere";
    QKeyEvent release(QEvent::KeyRelease, key, {}, text);
    QApplication::sendEvent(focus, &release);
}

TEST_F(TitleEditorTest, TheKeyThatAnsweredAQuestionChangesNothing) {
    const std::vector<std::int32_t> other{60000, 70000};
    Store({DiscOf(kFour, "In The Drive"), DiscOf(other, "Other")});
    Insert(kFour);
    TitleEditor& editor = Open();

    // The save question answered Yes with Enter.
    Click(*editor.YCDMode(3));
    answers_ = {true};
    Click(*editor.SelectCD(0));  // Next
    ReleaseAfterTheBox(editor, Qt::Key_Return, "\r");
    EXPECT_FALSE(Pending());
    EXPECT_FALSE(editor.Model().ChangesPending());
    // Previous goes back to record 2, which is now saved, so there is nothing to ask.
    Click(*editor.SelectCD(1));  // Previous: nothing to ask
    EXPECT_EQ(asked_, std::vector<std::string>{"Changes not saved!"});

    // The Find dialog left with Esc.
    runFind_ = [](FindDialog& dialog) { Key(dialog, Qt::Key_Escape); };
    Click(*editor.SelectCD(4));
    ReleaseAfterTheBox(editor, Qt::Key_Escape);
    EXPECT_FALSE(Pending());

    // The drive's disc deleted with Y: the fresh record on view is no edit, and no browse
    // writes a blank record back.
    ASSERT_EQ(editor.Model().Record().DiscLength, Stored(2).DiscLength);
    answers_ = {true};
    // Delete asks "Deleting CD..."; the Y that answered it is released on the list afterwards.
    Click(*editor.SelectCD(5));  // Delete
    ReleaseAfterTheBox(editor, Qt::Key_Y, "y");
    EXPECT_FALSE(Pending());
    // Browsing on from the fresh record asks nothing and writes nothing.
    Click(*editor.SelectCD(0));  // Next
    EXPECT_EQ(asked_, (std::vector<std::string>{"Changes not saved!", "Deleting CD..."}));
    // Only record 1 and "Other" are left, so "Other" is now record 2.
    EXPECT_EQ(database_->RecordCount(), 2);
    EXPECT_EQ(Stored(2).CDTitle, "Other");

    // A key pressed and released on the list itself is a selection, as before.
    Click(*editor.SelectCD(1));  // Previous: record 2
    editor.TrackList()->setFocus();
    // A Down key pressed and released on the list moves the mark in select mode, and that is an
    // edit.
    Key(*editor.TrackList(), Qt::Key_Down);
    EXPECT_TRUE(Pending());
}

TEST_F(TitleEditorTest, FindChoosesADiscByDoubleClick) {
    Store({DiscOf(kFour, "Blue Album"), DiscOf({60000}, "Other"), DiscOf({70000}, "Green")});
    TitleEditor& editor = Open();
    runFind_ = [](FindDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Find Compact Disc");
        QLineEdit& search = *dialog.Search();
        // Return in the search box runs the search over the stored discs.
        Type(search, "track 1");
        Key(search, Qt::Key_Return, "\r");
        QListWidget& list = *dialog.CDList();
        ASSERT_EQ(list.count(), 3);
        EXPECT_EQ(list.item(0)->text(), "Blue Album [track(s) 01]");
        EXPECT_EQ(list.item(1)->text(), "Green [track(s) 01]");
        // Row 1 is "Green"; double-clicking it chooses the disc and closes the dialog.
        DoubleClick(*list.viewport(), LinePoint(list, 1));
    };
    Click(*editor.SelectCD(4));
    // Green is the third stored disc, which is record 4.
    EXPECT_EQ(editor.Model().RecordNo(), 4);
    EXPECT_EQ(editor.CDInfo(0)->text(), "Green");
}

TEST_F(TitleEditorTest, FindLeftWithEscChoosesNothing) {
    Store({DiscOf(kFour, "Blue Album"), DiscOf({60000}, "Other")});
    TitleEditor& editor = Open();
    runFind_ = [](FindDialog& dialog) {
        Type(*dialog.Search(), "other");
        Key(*dialog.Search(), Qt::Key_Return, "\r");
        // Esc with no row chosen leaves the editor on record 2.
        Key(dialog, Qt::Key_Escape);
    };
    Click(*editor.SelectCD(4));
    EXPECT_EQ(editor.Model().RecordNo(), 2);
    EXPECT_EQ(editor.CDInfo(0)->text(), "Blue Album");
}

// A single click chooses the disc; Esc then leaves the dialog with it, and a later search that
// lists other discs does not take the choice back.
TEST_F(TitleEditorTest, FindLeftWithEscAfterAClickShowsTheClickedDisc) {
    Store({DiscOf(kFour, "Blue Album"), DiscOf({60000}, "Other"), DiscOf({70000}, "Green")});
    TitleEditor& editor = Open();
    runFind_ = [](FindDialog& dialog) {
        Type(*dialog.Search(), "other");
        Key(*dialog.Search(), Qt::Key_Return, "\r");
        // A single click on row 0, "Other", chooses it.
        Click(*dialog.CDList()->viewport(), LinePoint(*dialog.CDList(), 0));
        dialog.Search()->clear();
        Type(*dialog.Search(), "green");
        Key(*dialog.Search(), Qt::Key_Return, "\r");
        Key(dialog, Qt::Key_Escape);
    };
    Click(*editor.SelectCD(4));
    // "Other" is the second stored disc, record 3; the later "green" search did not replace it.
    EXPECT_EQ(editor.Model().RecordNo(), 3);
    EXPECT_EQ(editor.CDInfo(0)->text(), "Other");
    EXPECT_FALSE(Pending());
}

// The borderless dialog over the editor, in the editor's grey: its light edge and the grey frame
// lines around its two groups tell it apart.
TEST_F(TitleEditorTest, FindIsFramedApartFromTheEditor) {
    Store({DiscOf(kFour, "Blue Album")});
    // The dialog is built straight on the database, with no editor, so only its own drawing is
    // checked.
    FindDialog dialog(*database_);
    dialog.show();
    const QImage image = dialog.grab().toImage();
    if (const char* shots = std::getenv("TAVR_SHOTS")) image.save(QString(shots) + "/find.png");
    // The light edge colour, the frame line colour and the grey between a frame line and the list,
    // as RGB.
    const QColor edge(192, 192, 192), line(128, 128, 128), grey(64, 64, 64);
    // The top-left corner, the middle of the right edge and the middle of the bottom edge all lie
    // on the light edge.
    for (const QPoint at : {QPoint(0, 0), QPoint(image.width() - 1, image.height() / 2),
                            QPoint(image.width() / 2, image.height() - 1)})
        EXPECT_EQ(image.pixelColor(at), edge) << at.x() << "," << at.y();
    // The left lines of the two frames, beside the search box and the list.
    const QRect search = dialog.Search()->geometry(), list = dialog.CDList()->geometry();
    // Eight pixels left of the search box and of the list lies each frame's left line; four pixels
    // left of the list lies grey.
    EXPECT_EQ(image.pixelColor(search.left() - 8, search.center().y()), line);
    EXPECT_EQ(image.pixelColor(list.left() - 8, list.center().y()), line);
    EXPECT_EQ(image.pixelColor(list.left() - 4, list.center().y()), grey);
}

TEST_F(TitleEditorTest, AChoiceMadeBeforeAnotherProgramRewroteTheFileFindsItsDisc) {
    Store({DiscOf({60000}, "Gone"), DiscOf(kFour, "Blue Album")});
    TitleEditor& editor = Open();
    runFind_ = [this](FindDialog& dialog) {
        Type(*dialog.Search(), "blue");
        Key(*dialog.Search(), Qt::Key_Return, "\r");
        // Another writer removes disc 60000 while the dialog still lists Blue Album at its old
        // record 3. The double-click must still bring up Blue Album, which is now record 2.
        TitleDatabase(dir_ / "TAVR.DAT").RemoveDisc(60000);
        DoubleClick(*dialog.CDList()->viewport(), LinePoint(*dialog.CDList(), 0));
    };
    Click(*editor.SelectCD(4));
    EXPECT_EQ(editor.Model().RecordNo(), 2);
    EXPECT_EQ(editor.CDInfo(0)->text(), "Blue Album");
}

}  // namespace
}  // namespace tavr
