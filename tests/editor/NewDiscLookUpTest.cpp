// The look-up of a disc the title database did not know, as it arrives in the player: against a
// web server of the test's own on 127.0.0.1, what TAVR.DAT, the panel and the session log hold
// for each kind of answer, and that nothing is sent unless the user allowed it.
#include <QEventLoop>
#include <QTimer>

#include "LayoutDiscs.h"
#include "LoopbackServer.h"
#include "ShellFixture.h"
#include "common/Text.h"
#include "disc/DiscId.h"
#include "editor/NewDiscLookUp.h"
#include "playback/Player.h"
#include "titledb/TitleDatabase.h"

namespace tavr {
namespace {

// A release in the title service's JSON with one medium of `tracks` tracks ("Song 1"...) that
// lists the disc ID.
QByteArray Release(const std::string& discId, const char* title, int tracks) {
    QByteArray json = QByteArray(R"({"id":"r","title":")") + title +
                      R"(","date":"1999","artist-credit":[{"name":"The Band"}],)" +
                      R"("media":[{"position":1,"discs":[{"id":")" +
                      QByteArray::fromStdString(discId) + R"("}],"tracks":[)";
    for (int k = 1; k <= tracks; ++k)
        json +=
            (k > 1 ? "," : "") + QByteArray(R"({"title":"Song )") + QByteArray::number(k) + R"("})";
    return json + "]}]}";
}

QByteArray Releases(const QList<QByteArray>& releases) {
    return R"({"releases":[)" + releases.join(',') + "]}";
}

class NewDiscLookUpTest : public ShellFixture {
  protected:
    void StartPlayer(const std::string& automatic) {
        WriteIni("[Settings]\nInstalled=1\n[CDPlayer]\nTimeInterval=500\n[LookUp]\nServer=" +
                 server_.Base().toString().toStdString() + "\n" + automatic);
        Companions companions;
        companions.newDiscLookUp = [this](const ToolWindowServices& services,
                                          Player& player) -> std::unique_ptr<QObject> {
            auto lookUp = std::make_unique<NewDiscLookUp>(services.door, player, services.device,
                                                          services.settings);
            lookUp_ = lookUp.get();
            return lookUp;
        };
        ASSERT_TRUE(Start({}, std::move(companions)));
    }

    // The user puts a disc in; the player reads it as new.
    void Insert(const ScriptedDisc& disc) {
        drive_->InsertDisc(disc);
        for (int i = 0; i < 3; ++i)
            drive_->Tick();
        ASSERT_EQ(drive_->Mode(), kModePlay);
    }

    // The disc ID the player sends for the disc now in the drive.
    std::string DiscIdOf(const ScriptedDisc& disc) {
        const auto toc = disc.layout.empty() ? TocOfRecord(shell_->Engine()->State().CurrentDisc)
                                             : TocOfLayout(disc.layout);
        return disc::ComputeDiscIds(*toc)->musicBrainz;
    }

    // The log line that ends the look-up of the disc, once it is there (30 s at most).
    std::string AwaitOutcome(const std::string& id) {
        const std::string head = "NewDiscLookUp: " + id + " ";
        std::string found;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            for (const std::string& line : LogLines())
                if (line.rfind(head, 0) == 0 && line.find("filled") != std::string::npos)
                    found = line;
            if (!found.empty()) loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        return found;
    }

    void Wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    DiscRecord Stored(std::int32_t length) {
        const TitleDatabase database(dir_ / "TAVR.DAT");
        auto found = database.FindDisc(length);
        EXPECT_TRUE(found.found);
        return found.record;
    }

    LoopbackServer server_;
    NewDiscLookUp* lookUp_ = nullptr;
};

TEST_F(NewDiscLookUpTest, ANewDiscIsFilledOnlyByTheOneReleaseThatIsThisDisc) {
    struct Case {
        const char* name;
        std::function<Served(const std::string& id)> serve;
        std::string outcome;  // the log line after the ID
        std::string title;    // what TAVR.DAT and the panel then show; "" nothing
    } cases[] = {
        {"one release",
         [](const std::string& id) { return Reply(200, Releases({Release(id, "Found", 4)})); },
         "filled: \"Found\" by The Band, 4 tracks", "Found"},
        {"several releases",
         [](const std::string& id) {
             return Reply(200, Releases({Release(id, "First", 4), Release(id, "Second", 4)}));
         },
         "not filled: 2 releases hold this disc; Look Up in the Title Editor offers the choice",
         ""},
        {"a release of another track count",
         [](const std::string& id) { return Reply(200, Releases({Release(id, "Longer", 5)})); },
         "not filled: \"Longer\" has 5 tracks, this disc has 4", ""},
        {"nothing known, by ID nor by table",
         [](const std::string&) { return Reply(404, R"({"error":"Not Found"})"); },
         "not filled: MusicBrainz does not know this disc", ""},
        {"a server in trouble", [](const std::string&) { return Reply(500, "oops"); },
         "not filled: The look-up server answered with error 500.", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell_.reset();
        StartPlayer("Automatic=1\n");
        // A disc of its own for each case: each is new to TAVR.DAT.
        const ScriptedDisc disc =
            ScriptedDisc::FromLengths({180000 + 1000 * n++, 200000, 150000, 90000});
        std::string id;
        server_.answer = [&](const QByteArray&) { return c.serve(id); };
        Insert(disc);
        id = DiscIdOf(disc);
        EXPECT_EQ(AwaitOutcome(id), "NewDiscLookUp: " + id + " " + c.outcome);
        ASSERT_FALSE(server_.requests.isEmpty());
        EXPECT_TRUE(server_.requests.back().contains(QByteArray::fromStdString(id)) ||
                    server_.requests.back().contains("toc="));
        const DiscRecord stored = Stored(disc.length);
        EXPECT_EQ(TrimText(stored.CDTitle), c.title);
        EXPECT_EQ(TrimText(stored.TrackTitle(3)), c.title.empty() ? "" : "Song 3");
        EXPECT_EQ(TrimText(stored.CDArtist), c.title.empty() ? "" : "The Band");
        const Player& player = *shell_->Engine();
        EXPECT_EQ(TrimText(player.State().CurrentDisc.CDTitle), c.title);
        // The disc title is on view in the caption, the playing track's in the title box.
        EXPECT_EQ(player.GetPanel().Caption, c.title.empty() ? "Tavrine" : c.title);
        EXPECT_EQ(player.GetPanel().TrackTitle, c.title.empty() ? "" : "Song 1");
        EXPECT_EQ(drive_->Mode(), kModePlay);
    }
}

TEST_F(NewDiscLookUpTest, NothingIsSentUnlessTheUserAllowedIt) {
    std::int32_t length = 100000;
    for (const std::string automatic : {"", "Automatic=0\n"}) {
        SCOPED_TRACE(automatic);
        shell_.reset();
        StartPlayer(automatic);
        server_.answer = [](const QByteArray&) { return Reply(404, "{}"); };
        // Each a disc TAVR.DAT does not know yet.
        Insert(ScriptedDisc::FromLengths({length += 1000, 120000}));
        ASSERT_TRUE(ContainsLine("ReadNewDisc: Unknown CD"));
        Wait(1500);
        EXPECT_TRUE(server_.requests.isEmpty());
        for (const std::string& line : LogLines())
            EXPECT_EQ(line.find("NewDiscLookUp"), std::string::npos) << line;
    }
    // Nor for a disc whose own CD-Text named it.
    shell_.reset();
    StartPlayer("Automatic=1\n");
    ScriptedDisc named = ScriptedDisc::FromLengths({length += 1000, 120000});
    named.text.title = "Own Title";
    named.text.trackTitles = {"One", "Two"};
    Insert(named);
    const std::string id = DiscIdOf(named);
    Wait(1500);
    EXPECT_TRUE(server_.requests.isEmpty());
    EXPECT_TRUE(ContainsLine("NewDiscLookUp: " + id + " not asked: the disc's CD-Text named it"));
}

TEST_F(NewDiscLookUpTest, ADiscGoneBeforeTheAnswerGetsNothing) {
    StartPlayer("Automatic=1\n");
    const ScriptedDisc disc = ScriptedDisc::FromLengths({180000, 200000, 150000, 90000});
    std::string id;
    // The answer comes slowly, a byte every few milliseconds, while the disc plays on.
    server_.answer = [&](const QByteArray&) {
        Served s = Reply(200, Releases({Release(id, "Late", 4)}));
        s.msPerByte = 5;
        return s;
    };
    Insert(disc);
    id = DiscIdOf(disc);
    Wait(300);
    ASSERT_TRUE(lookUp_->Busy());
    const std::int32_t before = drive_->Position();
    drive_->Tick();
    EXPECT_GT(drive_->Position(), before);  // playback is not held up by the look-up
    drive_->OpenTray();
    drive_->Tick();
    EXPECT_EQ(AwaitOutcome(id),
              "NewDiscLookUp: " + id + " not filled: the disc left the drive before the answer");
    EXPECT_EQ(TrimText(Stored(disc.length).CDTitle), "");
}

TEST_F(NewDiscLookUpTest, ANewDiscBeforeTheAnswerTakesTheLookUpOver) {
    StartPlayer("Automatic=1\n");
    const ScriptedDisc first = ScriptedDisc::FromLengths({180000, 200000, 150000, 90000});
    const ScriptedDisc second = ScriptedDisc::FromLengths({170000, 200000, 150000, 90000});
    std::string firstId, secondId;
    server_.answer = [&](const QByteArray& target) {
        const bool isFirst = target.contains(QByteArray::fromStdString(firstId));
        Served s = Reply(
            200, Releases({Release(isFirst ? firstId : secondId, isFirst ? "Old" : "New", 4)}));
        if (isFirst) s.msPerByte = 5;
        return s;
    };
    Insert(first);
    firstId = DiscIdOf(first);
    Wait(300);
    ASSERT_TRUE(lookUp_->Busy());
    drive_->OpenTray();
    drive_->Tick();
    Insert(second);
    secondId = DiscIdOf(second);
    EXPECT_EQ(AwaitOutcome(firstId),
              "NewDiscLookUp: " + firstId + " not filled: another disc arrived before the answer");
    EXPECT_EQ(AwaitOutcome(secondId),
              "NewDiscLookUp: " + secondId + " filled: \"New\" by The Band, 4 tracks");
    EXPECT_EQ(TrimText(Stored(first.length).CDTitle), "");
    EXPECT_EQ(TrimText(Stored(second.length).CDTitle), "New");
}

TEST_F(NewDiscLookUpTest, ACdExtraAndADiscOfManyTracksAreAskedForByTheirOwnIds) {
    struct Case {
        const char* name;
        DiscLayout layout;
        int releaseTracks;  // what the release lists: the audio tracks
        int recordTracks;
    } cases[] = {
        {"CD-Extra", Layout(4, 200, true), 4, 5},
        {"45 tracks", Layout(45, 60), 45, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell_.reset();
        StartPlayer("Automatic=1\n");
        const ScriptedDisc disc = DiscOfLayout(c.layout);
        const std::string id = DiscIdOf(disc);
        // The ID of the record's table would be another one.
        const auto ids = disc::ComputeDiscIds(*TocOfLayout(c.layout));
        server_.answer = [&](const QByteArray& target) {
            return target.contains(QByteArray::fromStdString(id))
                       ? Reply(200, Releases({Release(id, "Exact", c.releaseTracks)}))
                       : Reply(404, "{}");
        };
        Insert(disc);
        ASSERT_EQ(shell_->Engine()->State().CurrentDisc.TrackCount, c.recordTracks);
        EXPECT_NE(
            disc::ComputeDiscIds(*TocOfRecord(shell_->Engine()->State().CurrentDisc))->musicBrainz,
            id);
        EXPECT_EQ(AwaitOutcome(id), "NewDiscLookUp: " + id + " filled: \"Exact\" by The Band, " +
                                        std::to_string(c.releaseTracks) + " tracks");
        const DiscRecord stored = Stored(disc.length);
        EXPECT_EQ(TrimText(stored.CDTitle), "Exact");
        EXPECT_EQ(TrimText(stored.TrackTitle(4)), "Song 4");
        EXPECT_EQ(TrimText(stored.TrackTitle(c.recordTracks)),
                  c.recordTracks > c.releaseTracks ? "" : "Song 39");
        EXPECT_EQ(ids->musicBrainz, id);
    }
}

}  // namespace
}  // namespace tavr
