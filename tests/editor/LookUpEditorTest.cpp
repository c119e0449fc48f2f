// The Look Up command of the Title Editor against a web server of the test's own: what the user
// is asked and shown, what fills the fields, and what the title database holds afterwards.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMouseEvent>
#include <fstream>

#include "EditorFixture.h"
#include "LayoutDiscs.h"
#include "LoopbackServer.h"
#include "disc/DiscId.h"
#include "editor/LookUpButton.h"
#include "editor/LookUpFill.h"
#include "editor/TitleEditor.h"
#include "shell/Settings.h"
#include "ui/PanelWidgets.h"

namespace tavr {
namespace {

// Track lengths in milliseconds for the four-track disc that the fixture inserts before the editor
// is built. The last test puts it back in the drive to replace a layout disc.
const std::vector<std::int32_t> kFour{180000, 200000, 150000, 90000};

// Sends a press and then a release at the centre of the widget through QApplication::sendEvent.
// Each event is delivered before the call returns, so the command's click handler has already run
// when Click ends.
void Click(QWidget& target) {
    const QPointF at = QPointF(target.rect().center());
    const QPointF global = target.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&target, &release);
}

// Builds one release: one medium at position 1, whose only disc ID is `discId`. `extra` is pasted
// raw just before "media", so when it is not empty it must end with a comma. Nothing is escaped,
// so titles and artists must not contain quotes or backslashes.
QByteArray Release(const std::string& discId, const char* title, const char* artist,
                   const std::vector<std::pair<const char*, const char*>>& tracks,
                   const char* extra = "") {
    QByteArray json = QByteArray(R"({"title":")") + title + R"(","date":"2001-02-03",)" +
                      R"("country":"DE","artist-credit":[{"name":")" + artist + R"("}],)" + extra +
                      R"("media":[{"position":1,"discs":[{"id":")" +
                      QByteArray::fromStdString(discId) + R"("}],"tracks":[)";
    // Every track after the first is preceded by a comma, so the array stays valid JSON.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        json += (i ? "," : "") + QByteArray(R"({"title":")") + tracks[i].first + '"';
        // An empty artist string leaves out the track's artist-credit entirely, rather than
        // writing an empty name.
        if (*tracks[i].second)
            json += QByteArray(R"(,"artist-credit":[{"name":")") + tracks[i].second + R"("}])";
        json += "}";
    }
    return json + "]}]}";
}

// Wraps the given releases in a "releases" array. An empty vector gives an empty array.
QByteArray Releases(const std::vector<QByteArray>& releases) {
    QByteArray json = R"({"releases":[)";
    for (std::size_t i = 0; i < releases.size(); ++i)
        json += (i ? "," : "") + releases[i];
    return json + "]}";
}

// Members are destroyed in reverse order of declaration, so editor_ goes before the settings_ it
// was built on, and the server outlives both.
class LookUpEditorTest : public EditorFixture {
  protected:
    LookUpEditorTest() {
        // The ini file points the look-up at the loopback server. It is written before Settings is
        // constructed so that Settings reads it. server_ is a member, so it already exists here.
        std::ofstream(dir_ / "tavr.ini") << "[Settings]\nInstalled=1\n[LookUp]\nServer="
                                         << server_.Base().toString().toStdString() << "\n";
        // The disc is inserted before the editor exists, so that the editor's first Show finds it
        // in the drive.
        Insert(kFour);
        settings_ = std::make_unique<Settings>(dir_);
        // The question callback records the message text rather than the title, and answers with
        // the fixture's Answer(). The dialog callback returns result() without exec(), so no modal
        // loop ever blocks the test.
        EditorDialogs dialogs{
            [this](const QString&, const QString& text, bool) {
                asked_.push_back(text.toStdString());
                return Answer();
            },
            [this](const QString& text) { errors_.push_back(text.toStdString()); },
            [](QDialog& dialog) { return dialog.result(); },
        };
        // An empty EditorHost: the editor runs on its own, with no player behind it.
        editor_ =
            std::make_unique<TitleEditor>(EditorHost{}, drive_, *database_, *settings_, dialogs);
        editor_->Show();
        // Replaces the chooser. It records how many releases were offered and picks index chosen_.
        editor_->LookUp()->Dialogs().choose = [this](const std::vector<LookUpRelease>& r) {
            offered_ = r.size();
            return chosen_;
        };
        // Captures the page the editor would open, instead of opening it.
        editor_->LookUp()->Dialogs().openUrl = [this](const QUrl& url) { opened_ = url; };
        // The ID of the table worked back from the record on view. The server answers below key
        // their releases on it.
        discId_ = disc::ComputeDiscIds(*TocOfRecord(editor_->Model().Record()))->musicBrainz;
    }

    // Presses Look Up as a user does and waits for the answer to be taken in.
    void PressLookUp() {
        Click(*editor_->LookUpCommand());
        // Polls Busy every 10 ms and quits once the answer has been taken in. The 60-second single
        // shot ends the loop if the look-up never finishes; the ASSERT then fails instead of the
        // test hanging.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!editor_->LookUp()->Busy()) loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        // A fatal assertion inside a helper returns only from the helper. The calling test goes
        // on, with the failure recorded.
        ASSERT_FALSE(editor_->LookUp()->Busy());
    }

    // Reads the titles of tracks 1 through the model's TrackCount, as the record now holds them.
    std::vector<std::string> TrackTitles() const {
        std::vector<std::string> titles;
        for (int k = 1; k <= editor_->Model().TrackCount(); ++k)
            titles.push_back(editor_->Model().Record().TrackTitle(k));
        return titles;
    }

    LoopbackServer server_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<TitleEditor> editor_;
    std::string discId_;
    std::size_t offered_ = 0;
    // Index returned by the replaced chooser when several releases are offered.
    int chosen_ = 0;
    QUrl opened_;
};

TEST_F(LookUpEditorTest, OneReleaseFillsTheFieldsAsChangesToApply) {
    // Omega has no byte in the file's code page, so the title field shows "Café ?" and one error
    // names the lost character.
    server_.answer = [this](const QByteArray&) {
        return Reply(200, Releases({Release(discId_, "Caf\u00e9 \u03a9", "Nils",
                                            {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}})}));
    };
    // The only question expected on the first press is about automatic look-ups. Answering No
    // makes the editor store "0".
    answers_ = {false};  // no automatic look-ups
    PressLookUp();
    // The first press asked once about automatic look-ups, and the answer was kept.
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_[0].find("automatically"), std::string::npos);
    EXPECT_EQ(settings_->ReadSetting("LookUp", "Automatic"), "0");
    EXPECT_EQ(server_.requests.size(), 1);
    // The fields show what will be stored; the user is told what becomes '?'.
    EXPECT_EQ(editor_->CDInfo(0)->text(), "Caf\u00e9 ?");
    EXPECT_EQ(editor_->CDInfo(3)->text(), "Nils");
    EXPECT_EQ(TrackTitles(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(editor_->Model().ChangesPending());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("\u03a9"), std::string::npos) << errors_[0];
    // Nothing is written before Apply.
    const std::int32_t length = editor_->Model().Record().DiscLength;
    // Before Apply, the database has no record for the disc's length, although the fields were
    // filled.
    EXPECT_FALSE(database_->FindDisc(length).found);
    ASSERT_TRUE(editor_->Model().Apply());
    const DiscRecord stored = Stored(database_->FindDisc(length).recordNo);
    EXPECT_EQ(stored.CDTitle, "Caf\u00e9 ?");
    EXPECT_EQ(stored.TrackTitle(4), "D");
    // The question is not asked again.
    asked_.clear();
    // Automatic is now "0" rather than unset, so the question is not repeated.
    PressLookUp();
    EXPECT_TRUE(asked_.empty());
}

TEST_F(LookUpEditorTest, EveryKindOfAnswerReachesTheUserAsItShould) {
    // Setting Automatic beforehand keeps the first-press question out of each case's queued
    // answers.
    settings_->WriteSetting("LookUp", "Automatic", "0");
    const std::vector<std::pair<const char*, const char*>> four{
        {"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}};
    const std::vector<std::pair<const char*, const char*>> various{
        {"A", "Ann"}, {"B", "Bo"}, {"C", "Cy"}, {"D", "Di"}};
    // `answers` is queued for the questions asked. `chosen` is the chooser's pick, and `says` is a
    // text expected somewhere in the questions or errors shown.
    struct Case {
        const char* name;
        std::function<Served(const std::string& discId)> serve;
        std::deque<bool> answers;
        int chosen;
        std::string title;  // "" when nothing is filled
        bool compiled;
        std::string trackArtist2;
        const char* says;  // in what the user was asked or shown
        bool opens;
    } cases[] = {
        {"several releases: the user chooses",
         [&](const std::string& id) {
             // Two releases reach the chooser. Index 1 picks the second, so the title becomes
             // "Second".
             return Reply(200, Releases({Release(id, "First", "X", four),
                                         Release(id, "Second", "Y", four)}));
         },
         {},
         1,
         "Second",
         false,
         "",
         "",
         false},
        {"various artists",
         [&](const std::string& id) {
             // The Compilation secondary type makes the disc Compiled, and the track artists are
             // filled, so track 2 gets "Bo".
             return Reply(
                 200,
                 Releases({Release(id, "Hits", "Various Artists", various,
                                   R"("release-group":{"secondary-types":["Compilation"]},)")}));
         },
         {},
         0,
         "Hits",
         true,
         "Bo",
         "",
         false},
        {"a medium of a multi-disc release",
         [&](const std::string& id) {
             // Puts another medium, with disc ID "other" and a single track "wrong", before the
             // real one. Titles A to D can only come from the medium whose disc ID matches.
             QByteArray json = Release(id, "Box", "Z", four);
             json.replace(R"("media":[)", R"("media":[{"position":1,"discs":[{"id":"other"}],)"
                                          R"("tracks":[{"title":"wrong"}]},)");
             return Reply(200, Releases({json}));
         },
         {},
         0,
         "Box",
         false,
         "",
         "",
         false},
        {"a CD stub",
         [&](const std::string& id) {
             // A stub answer is a bare object with title, artist and tracks, and no releases array
             // around it.
             return Reply(200, QByteArray(R"({"id":")") + id.c_str() +
                                   R"(","title":"Tape","artist":"Dee","tracks":[{"title":"A"},)"
                                   R"({"title":"B"},{"title":"C"},{"title":"D"}]})");
         },
         {},
         0,
         "Tape",
         false,
         "",
         "",
         false},
        {"a track count that differs, refused",
         [&](const std::string& id) {
             // The release has 3 tracks against the record's 4. The user is asked, answers No, and
             // nothing is filled.
             return Reply(200,
                          Releases({Release(id, "Three", "W", {{"A", ""}, {"B", ""}, {"C", ""}})}));
         },
         {false},
         0,
         "",
         false,
         "",
         "3 tracks",
         false},
        {"nothing found: the user opens the page to add it",
         [&](const std::string&) { return Reply(404, R"({"error":"Not Found"})"); },
         {true},
         0,
         "",
         false,
         "",
         "does not know this disc",
         true},
        {"busy",
         [&](const std::string&) { return Reply(503, "{}", "Retry-After: 1\r\n"); },
         {},
         0,
         "",
         false,
         "",
         "busy",
         false},
        {"malformed",
         [&](const std::string&) { return Reply(200, R"({"releases":[)"); },
         {},
         0,
         "",
         false,
         "",
         "cannot be read",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cancel followed by EditCurrentCD returns the record to the drive's disc, so each case
        // starts from the same unchanged record.
        editor_->Model().Cancel();
        editor_->Model().EditCurrentCD();
        const DiscRecord before = editor_->Model().Record();
        asked_.clear();
        errors_.clear();
        opened_.clear();
        answers_ = c.answers;
        chosen_ = c.chosen;
        const std::string id = discId_;
        // The case is captured by reference and the ID by value. `cases` outlives the loop, so the
        // reference stays valid while the answer is served.
        server_.answer = [&c, id](const QByteArray&) { return c.serve(id); };
        PressLookUp();
        // Joins questions and errors, so `says` may be found in either one.
        std::string said;
        for (const auto& s : asked_)
            said += s + "\n";
        for (const auto& s : errors_)
            said += s + "\n";
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.title.empty()) {
            EXPECT_EQ(editor_->Model().Record(), before);
            EXPECT_FALSE(editor_->Model().ChangesPending());
        } else {
            EXPECT_EQ(editor_->CDInfo(0)->text().toStdString(), c.title);
            EXPECT_EQ(TrackTitles(), (std::vector<std::string>{"A", "B", "C", "D"}));
            EXPECT_EQ(editor_->Model().Compiled(), c.compiled);
            EXPECT_EQ(editor_->Model().Record().TrackArtist(2), c.trackArtist2);
            EXPECT_TRUE(editor_->Model().ChangesPending());
        }
        // opened_ is cleared at the start of each case, so it is valid only if this case opened a
        // page.
        EXPECT_EQ(opened_.isValid(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(opened_.toString().contains(QString::fromStdString(id)));
        }
        // Nothing reaches the title database until the user applies.
        EXPECT_FALSE(database_->FindDisc(before.DiscLength).found);
    }
    // The last list offered for choosing was that of the first case, with its two releases.
    EXPECT_EQ(offered_, 2u);
}

}  // namespace
}  // namespace tavr

namespace tavr {
namespace {

// Automatic look-ups: a disc the database does not know is looked up as the editor shows it,
// when the user allowed it, and only then; a known disc never.
TEST_F(LookUpEditorTest, NewDiscsAreLookedUpOnTheirOwnOnlyWhenAllowed) {
    server_.answer = [this](const QByteArray&) {
        return Reply(200, Releases({Release(discId_, "Auto", "Nils",
                                            {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}})}));
    };
    // Counts the requests made so far. Every later check compares against this count, never an
    // absolute number.
    const int before = static_cast<int>(server_.requests.size());
    // Both an unset value and "0" must keep the new disc from being looked up.
    for (const char* allowed : {"", "0"}) {
        SCOPED_TRACE(allowed);
        settings_->WriteSetting("LookUp", "Automatic", allowed);
        // Unload followed by Show presents the disc anew, which is when an automatic look-up would
        // start. A fixed 1.5 s wait is used because, with no look-up, there is no Busy state to
        // end on.
        editor_->Unload();
        editor_->Show();
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(static_cast<int>(server_.requests.size()), before);
    }
    // With "1", showing the disc starts exactly one request. That request asks nothing and leaves
    // the filled fields pending Apply.
    settings_->WriteSetting("LookUp", "Automatic", "1");
    editor_->Unload();
    editor_->Show();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!editor_->LookUp()->Busy()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(static_cast<int>(server_.requests.size()), before + 1);
    EXPECT_EQ(editor_->CDInfo(0)->text(), "Auto");
    EXPECT_TRUE(editor_->Model().ChangesPending());
    EXPECT_TRUE(asked_.empty());
    // Once stored, the disc is no longer new.
    ASSERT_TRUE(editor_->Model().Apply());
    editor_->Unload();
    editor_->Show();
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(static_cast<int>(server_.requests.size()), before + 1);
}

}  // namespace
}  // namespace tavr

namespace tavr {
namespace {

// The table worked back out of a record is the disc's own, frame for frame, so the ID sent is
// the one the disc has: the record keeps the device's milliseconds, as the player writes them.
TEST(TocOfRecord, GivesBackTheTableTheRecordWasMadeFrom) {
    // Each table lists the track start frames, then the lead-out. The second starts track 1 after
    // a 33-second pregap, at frame 150 + 33 × 75 = 2625. The fourth starts track 1 at frame 182
    // rather than 150.
    const std::vector<std::vector<std::int64_t>> tables{
        {150, 1650, 3150, 4650},        // starts..., lead-out
        {150 + 33 * 75, 30001, 60002},  // a hidden pregap before track 1
        {150, 151, 152, 9999, 123456, 333333},
        {182, 17877, 35000, 52011, 70000, 88888, 300000},
    };
    for (const auto& table : tables) {
        disc::DiscToc toc;
        // `i + 1 < size` stops before the last entry, which is the lead-out and not a track.
        for (std::size_t i = 0; i + 1 < table.size(); ++i)
            toc.tracks.push_back({static_cast<int>(i + 1), table[i], true});
        toc.leadOutFrame = table.back();
        // As the player makes a record of a disc it has not seen.
        DiscRecord record;
        record.DiscLength = toc.LengthMs();
        record.TrackCount = toc.TrackCount();
        for (int k = 1; k <= toc.TrackCount(); ++k)
            record.SetTrackStart(k, toc.TrackPositionMs(k));
        // The slot after the last track holds DiscLength plus track 1's start. This puts the
        // lead-out on the same millisecond scale as the track starts.
        record.SetTrackStart(toc.TrackCount() + 1, record.DiscLength + record.TrackStart(1));
        const auto back = TocOfRecord(record);
        ASSERT_TRUE(back);
        // Frames must match exactly, so the milliseconds stored must convert back without losing a
        // frame.
        EXPECT_EQ(back->leadOutFrame, toc.leadOutFrame);
        ASSERT_EQ(back->TrackCount(), toc.TrackCount());
        for (int k = 1; k <= toc.TrackCount(); ++k)
            EXPECT_EQ(back->Track(k)->startFrame, toc.Track(k)->startFrame) << k;
    }
    // An empty record yields no table at all.
    EXPECT_FALSE(TocOfRecord(DiscRecord{}));
}

}  // namespace
}  // namespace tavr

namespace tavr {
namespace {

// The disc in the drive is asked for by its own table of contents: the record has no data
// tracks and at most 39 tracks, so its table gives another ID for a CD-Extra and for a disc of
// more tracks. A record of a disc not in the drive has only its own.
TEST_F(LookUpEditorTest, TheDiscInTheDriveIsAskedForByItsOwnTable) {
    settings_->WriteSetting("LookUp", "Automatic", "0");
    // Layout(4, 200, true) places tracks at frames 150, 15150, 30150 and 45150. The data track
    // follows at 60150 + 11400 = 71550, and the lead-out is at 76050. The record keeps 5 tracks,
    // the data track included, while the release has 4. The 45-track disc is cut to 39 in the
    // record.
    struct Case {
        const char* name;
        DiscLayout layout;
        int releaseTracks;
        int recordTracks;
    } cases[] = {
        {"CD-Extra", Layout(4, 200, true), 4, 5},
        {"45 tracks", Layout(45, 60), 45, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive_.InsertDisc(DiscOfLayout(c.layout));
        editor_->Unload();
        editor_->Show();
        ASSERT_EQ(editor_->Model().TrackCount(), c.recordTracks);
        // The drive's own table and the one rebuilt from the record must give different IDs, or
        // the case would prove nothing.
        const std::string exact = disc::ComputeDiscIds(*TocOfLayout(c.layout))->musicBrainz;
        const std::string ofRecord =
            disc::ComputeDiscIds(*TocOfRecord(editor_->Model().Record()))->musicBrainz;
        ASSERT_NE(exact, ofRecord);
        std::vector<std::string> names;
        for (int k = 1; k <= c.releaseTracks; ++k)
            names.push_back("Song " + std::to_string(k));
        // The pairs point into `names`, which is complete and never resized afterwards, so the
        // c_str() pointers stay valid.
        std::vector<std::pair<const char*, const char*>> tracks;
        for (const std::string& name : names)
            tracks.emplace_back(name.c_str(), "");
        // Only a request carrying the exact ID is answered with a release; any other request gets
        // 404.
        server_.answer = [&](const QByteArray& target) {
            return target.contains(QByteArray::fromStdString(exact))
                       ? Reply(200, Releases({Release(exact, "Exact", "Nils", tracks)}))
                       : Reply(404, "{}");
        };
        asked_.clear();
        errors_.clear();
        PressLookUp();
        ASSERT_FALSE(server_.requests.isEmpty());
        EXPECT_TRUE(server_.requests.back().contains(QByteArray::fromStdString(exact)));
        // The release has the disc's tracks: nothing to ask.
        EXPECT_TRUE(asked_.empty());
        EXPECT_TRUE(errors_.empty());
        EXPECT_EQ(editor_->CDInfo(0)->text(), "Exact");
        const DiscRecord& record = editor_->Model().Record();
        EXPECT_EQ(record.TrackTitle(4), "Song 4");
        // For the CD-Extra, record track 5 has no release track and stays empty. For 45 tracks,
        // record slot 39 gets "Song 39".
        EXPECT_EQ(record.TrackTitle(c.recordTracks),
                  c.recordTracks > c.releaseTracks ? "" : "Song 39");

        // Another disc goes in; the record still on view is asked for by the table it gives.
        drive_.InsertDisc(ScriptedDisc::FromLengths(kFour));
        const auto requests = server_.requests.size();
        PressLookUp();
        ASSERT_GT(server_.requests.size(), requests);
        EXPECT_TRUE(server_.requests[requests].contains(QByteArray::fromStdString(ofRecord)));
        // Cancel discards the filled fields, so the next case starts from an unchanged record.
        editor_->Model().Cancel();
    }
}

}  // namespace
}  // namespace tavr
