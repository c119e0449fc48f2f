// The player program's start-up and shut-down on the real device: the client of tavr-cdaudio,
// the service itself with a generated disc image and the clock-paced null sink, and the Mixer's
// devices as the program builds them (device 0 is the service's own CD output gain).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cdaudio/CdAudioClient.h"
#include "common/NumberText.h"
#include "mixer/Mixer.h"
#include "mkdisc/DiscImage.h"
#include "playback/KeyCodes.h"
#include "playback/Player.h"
#include "ui/PlayerShell.h"

namespace tavr {
namespace {

namespace fs = std::filesystem;

// The levels a volume word shows on a bar: the high bytes of the left and right channel.
std::string Levels(std::uint32_t volume) {
    return std::to_string(LeftOf(volume) >> 8) + "/" + std::to_string(RightOf(volume) >> 8);
}

class ShellOnService : public ::testing::Test {
  protected:
    ShellOnService() {
        std::string pattern = (fs::temp_directory_path() / "tavr-shell-service-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        UseNewService();
        ::setenv("TAVR_CDAUDIO_SINK", "null", 1);
        ::setenv("TAVR_CDAUDIO_IDLE_MS", "500", 1);

        mkdisc::DiscSpec disc = mkdisc::TestDisc(3, mkdisc::FramesOfSeconds(60));
        mkdisc::WriteDiscImage(disc, dir_ / "disc.cue");
        std::ofstream(dir_ / "tavr.ini") << "[Settings]\nInstalled=1\n[CDPlayer]\nPlayMode=1\n"
                                            "Drive="
                                         << (dir_ / "disc.cue").string() << "\n";
        previous_ = fs::current_path();
        fs::current_path(dir_);  // the test program is not named tavr: the current directory
    }

    ~ShellOnService() override {
        shell_.reset();
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // The next start meets a service of its own, started anew at full gain, as after the
    // previous one ended.
    void UseNewService() {
        const fs::path run = dir_ / ("run" + std::to_string(services_++));
        fs::create_directory(run);
        fs::permissions(run, fs::perms::owner_all);
        ::setenv("TAVR_CDAUDIO_DIR", run.c_str(), 1);
    }

    bool Start() {
        Companions companions;
        companions.mixer = [](WindowDoor& door, const Player& player, CdAudioDevice& device,
                              const Settings& settings) {
            // The sound card's mixer is not this test's concern: device 0 alone.
            return std::make_unique<Mixer>(
                door, player, std::make_unique<SystemAuxAudio>(device, [] { return nullptr; }),
                settings);
        };
        Dialogs dialogs{[](const QString&) {},
                        [](const QString&, const QString&, bool) {
                            return 7; /* No */
                        },
                        [](QWidget*, const QString&) { return QString(); }};
        shell_ = std::make_unique<PlayerShell>(
            std::vector<std::string>{},
            [](const fs::path& programDir, const Settings& settings) {
                return std::make_unique<cdaudio::CdAudioClient>(TAVR_BIN_DIR, programDir,
                                                                settings.Drive());
            },
            dialogs, std::move(companions));
        return shell_->Start();
    }

    void Stop() {
        ASSERT_TRUE(shell_->CloseRequested(0));
        shell_.reset();
    }

    std::string MainBar() const {
        return Levels(
            static_cast<std::uint32_t>(LongOfText(shell_->Engine()->GetPanel().Volume.Tag)));
    }
    std::string Gain() const { return Levels(*shell_->Mixer()->Devices().GetVolume(0)); }

    void Key(std::int32_t code) {
        shell_->Run([code](Player& player) { player.HandleKey(code, 0); });
    }

    std::string Ini() const {
        std::ifstream in(dir_ / "tavr.ini");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path dir_;
    fs::path previous_;
    int services_ = 0;
    std::unique_ptr<PlayerShell> shell_;
};

TEST_F(ShellOnService, TheMainBarShowsTheGainAtStartAndStepsFromIt) {
    ASSERT_TRUE(Start());
    // A new service plays at full gain, and the bar on device 0 says so from the start.
    EXPECT_EQ(Gain(), "255/255");
    EXPECT_EQ(MainBar(), "255/255");
    // Q steps down from there; L back up. Neither nearly mutes the CD.
    Key(key::kQ);
    EXPECT_EQ(Gain(), "247/247");
    EXPECT_EQ(MainBar(), "247/247");
    Key(key::kL);
    EXPECT_EQ(Gain(), "255/255");
    EXPECT_EQ(MainBar(), "255/255");
}

TEST_F(ShellOnService, TheGainIsKeptForTheNextRunOnANewService) {
    ASSERT_TRUE(Start());
    for (int i = 0; i < 4; ++i)
        Key(key::kQ);
    ASSERT_EQ(Gain(), "223/223");
    Stop();
    EXPECT_NE(Ini().find("CDGain="), std::string::npos) << Ini();

    UseNewService();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Gain(), "223/223");
    EXPECT_EQ(MainBar(), "223/223");
}

TEST_F(ShellOnService, AnUnreadableStoredGainLeavesFullGain) {
    { std::ofstream(dir_ / "tavr.ini", std::ios::app) << "[Mixer]\nCDGain=70000 oops\n"; }
    ASSERT_TRUE(Start());
    EXPECT_EQ(Gain(), "255/255");
    EXPECT_EQ(MainBar(), "255/255");
}

}  // namespace
}  // namespace tavr

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
