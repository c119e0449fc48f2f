// The engine's stories against the real device: the client of tavr-cdaudio, the service
// itself with a generated disc image and the clock-paced null sink, and the player's event loop.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cdaudio/CdAudioClient.h"
#include "common/Text.h"
#include "mkdisc/DiscImage.h"
#include "playback/Player.h"
#include "shell/SessionLog.h"
#include "shell/Settings.h"
#include "titledb/TitleDatabase.h"

namespace tavr {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory holding a run directory for the service, a
// three-track disc image and a tavr.ini naming that image as the Drive. The environment points the
// client at that run directory, with the null sink and a clock rate of 8.
class EngineOnService : public ::testing::Test {
  protected:
    EngineOnService() {
        // mkdtemp fills in the XXXXXX inside the buffer it is given, so the string's own writable
        // data is passed, not a copy.
        std::string pattern = (fs::temp_directory_path() / "tavr-engine-service-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        fs::create_directory(dir_ / "run");
        // Only the owner may read, write or enter the run directory.
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        ::setenv("TAVR_CDAUDIO_DIR", (dir_ / "run").c_str(), 1);
        ::setenv("TAVR_CDAUDIO_SINK", "null", 1);
        ::setenv("TAVR_CDAUDIO_CLOCK_RATE", "8", 1);  // eight seconds of disc a second
        ::setenv("TAVR_CDAUDIO_IDLE_MS", "500", 1);

        // Each track is six seconds long. At a clock rate of 8 that is 0.75 s of wall time per
        // track, and about 2.25 s for the whole disc, well inside WaitForLine's 15 s.
        mkdisc::DiscSpec disc = mkdisc::TestDisc(3, mkdisc::FramesOfSeconds(6));
        disc.title = "Service Disc";
        mkdisc::WriteDiscImage(disc, dir_ / "disc.cue");
        std::ofstream(dir_ / "tavr.ini") << "[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\n"
                                            "TimeInterval=100\nOpenTimeInterval=100\n"
                                            "DelayTimeInterval=100\nDrive="
                                         << (dir_ / "disc.cue").string() << "\n";
    }

    // The player holds references to the device, settings, log and database, so it goes first. The
    // directory is removed only after everything that uses it is gone.
    ~EngineOnService() override {
        player_.reset();
        device_.reset();  // the service ends by itself once idle
        database_.reset();
        fs::remove_all(dir_);
    }

    // Construction follows dependency order: the Player is built last, from references to the four
    // objects made before it.
    void StartUp() {
        settings_ = std::make_unique<Settings>(dir_);
        log_.Open(dir_);
        database_ = std::make_unique<TitleDatabase>(dir_ / "TAVR.DAT");
        // The service is started from the directory its program lies in.
        device_ = std::make_unique<cdaudio::CdAudioClient>(TAVR_BIN_DIR, dir_, settings_->Drive());
        player_ = std::make_unique<Player>(*device_, *settings_, log_, *database_);
        player_->LoadSettings();
        player_->ShowInitialState();
        ASSERT_EQ(player_->OpenDevice(), 0);
        player_->PrepareDevice();
    }

    // The whole log is read again on every call. A trailing CR is stripped and the first
    // kLogStampLength characters are dropped. A line no longer than the stamp becomes "", so lines
    // keep their places.
    std::vector<std::string> LogLines() const {
        std::ifstream in(dir_ / "TAVR.DBG", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line.size() > kLogStampLength ? line.substr(kLogStampLength) : "");
        }
        return lines;
    }

    // Runs the event loop until the log holds the line (the device's events drive the engine).
    bool WaitForLine(const std::string& wanted, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        // Each pass runs the event loop for up to 20 ms and then rescans the log. Device events
        // only reach the engine while the loop runs.
        while (clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (const auto& line : LogLines())
                if (line == wanted) return true;
        }
        ADD_FAILURE() << "no log line \"" << wanted << "\"";
        return false;
    }

    // True when the lines stand in the log in this order (other lines may stand between).
    bool InOrder(const std::vector<std::string>& expected) const {
        // This is a greedy subsequence match. With expected {A, B}, the log A, C, B passes; the
        // log B, A fails, because B is passed over before A is found.
        std::size_t next = 0;
        for (const auto& line : LogLines())
            if (next < expected.size() && line == expected[next]) ++next;
        return next == expected.size();
    }

    fs::path dir_;
    std::unique_ptr<Settings> settings_;
    SessionLog log_;
    std::unique_ptr<TitleDatabase> database_;
    std::unique_ptr<cdaudio::CdAudioClient> device_;
    std::unique_ptr<Player> player_;
};

TEST_F(EngineOnService, AnUnknownDiscIsAppendedAndPlaysFromTrackOne) {
    StartUp();
    // The test waits for the last expected line first, so the order check below sees the complete
    // start-up sequence.
    ASSERT_TRUE(WaitForLine("  ReadNewDisc: CD Tracks:  3"));
    EXPECT_TRUE(InOrder({"Init: Opened device, error code  0",
                         "  StatusUpdate: Detected New Disc Present, so ReadNewCD",
                         "ReadNewDisc: Unknown CD", "PlayTrack: Track  1",
                         "RestartPlay: From:  2001 PlayMode:  1", "  ReadNewDisc: CD Tracks:  3"}));
    EXPECT_EQ(device_->Mode(), kModePlay);
    const auto found = database_->FindDisc(player_->State().CurrentDisc.DiscLength);
    ASSERT_TRUE(found.found);
    // The unknown disc was appended, so it lands as record 2.
    EXPECT_EQ(found.recordNo, 2);
    EXPECT_EQ(found.record.TrackCount, 3);
    EXPECT_EQ(found.record.TrackStart(1), 2001);
    EXPECT_EQ(TrimText(found.record.CDTitle), "Service Disc");
    EXPECT_EQ(player_->GetPanel().Caption, "Service Disc");
}

TEST_F(EngineOnService, PlaysOnIntoTheNextTrackAndEndsTheDisc) {
    StartUp();
    ASSERT_TRUE(WaitForLine("  ReadNewDisc: CD Tracks:  3"));
    // All In Order, Cyclic off: one play to the end of the disc, then track 1 is cued.
    ASSERT_TRUE(WaitForLine("CDEnded: Command: 'play' Code: 1"));
    // One more pass of the event loop before checking the stopped mode and the cued track.
    QCoreApplication::processEvents();
    EXPECT_EQ(device_->Mode(), kModeStop);
    EXPECT_EQ(player_->State().CurrentTrack, 1);
}

TEST_F(EngineOnService, EjectWritesTheRecordBackAndClosingFindsIt) {
    StartUp();
    ASSERT_TRUE(WaitForLine("  ReadNewDisc: CD Tracks:  3"));
    // The first eject opens the tray. The record is written back with a play count of 1.
    player_->CDControl(Transport::kEject);
    ASSERT_TRUE(WaitForLine("EmptyCD: Clearing CD Display"));
    EXPECT_TRUE(WaitForLine("UpdateDisc: Rewritten CD Info, played  1 times"));
    EXPECT_EQ(device_->Mode(), kModeOpen);
    // The second eject closes the tray again. The disc is now identified from the database, and
    // the record count stays at 2, so no second record was appended.
    player_->CDControl(Transport::kEject);
    ASSERT_TRUE(WaitForLine("ReadNewDisc: Identified CD"));
    const auto found = database_->FindDisc(player_->State().CurrentDisc.DiscLength);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.record.PlayCount(), 1);
    EXPECT_EQ(database_->RecordCount(), 2);
}

}  // namespace
}  // namespace tavr
