// The volume bars on a real sound server: ALSA's default device routed to a private PulseAudio
// server (scripts/test.sh starts it), whose Master element the bars set and read, with
// amixer as the other program that reads and changes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../transport/TransportScenario.h"
#include "mixer/SystemAuxAudio.h"

namespace tavr::testing {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The number after "LABEL: Playback " in amixer's output, or -1.
long PlaybackValue(const std::string& out, const std::string& label) {
    const std::string lead = label + ": Playback ";
    const std::size_t at = out.find(lead);
    if (at == std::string::npos) return -1;
    const char* digits = out.c_str() + at + lead.size();
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    return end == digits ? -1 : value;
}

// What amixer reads of Master: the raw left and right values.
std::pair<long, long> AmixerMaster() {
    const std::string out = Run("amixer get Master 2>&1");
    const long left = PlaybackValue(out, "Front Left"), right = PlaybackValue(out, "Front Right");
    if (left < 0 || right < 0) ADD_FAILURE() << "amixer says: " << out;
    return {left, right};
}

// The raw value a bar's level becomes on the server's 0..65536 range.
long RawOfLevel(int level) {
    return RawOfChannel(static_cast<std::uint16_t>(level * 256 + 128), 0, 65536);
}

class MixerSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Env("PULSE_SERVER").empty()) {
            if (Env("TAVR_SOUND_TESTS") == "required") FAIL() << "no sound server";
            GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
        }
        ASSERT_EQ(std::system("amixer -q set Master 100%"), 0) << "amixer cannot reach the server";
        aux_ = std::make_unique<SystemAuxAudio>(drive_, SystemAuxAudio::DefaultMixer());
        for (int device = 1; device < aux_->NumDevs(); ++device)
            if (const auto caps = aux_->DevCaps(device); caps && caps->name == "Master")
                master_ = device;
        ASSERT_GT(master_, 0) << "Master is no auxiliary device";
    }
    void TearDown() override {
        // The sink's volume scales what the other sound tests capture.
        if (master_ > 0) std::system("amixer -q set Master 100%");
    }

    // The engine with the MSTR bar and the main window's bar on Master.
    std::unique_ptr<TransportScenario> Player() {
        const std::string ini = std::string(kIni) +
                                "[Mixer]\n05DisplayLine=" + std::to_string(master_) +
                                "\n07DisplayLine=" + std::to_string(master_) + "\n";
        auto scenario = std::make_unique<TransportScenario>(ini);
        scenario->player().SetAuxAudio(aux_.get());
        scenario->Step("startup");
        scenario->player().RefreshVolume(tavr::Player::kMainVolumeLine, true);
        return scenario;
    }

    ScriptedDrive drive_;  // the CD output: these tests leave it alone
    std::unique_ptr<SystemAuxAudio> aux_;
    int master_ = 0;
};

TEST_F(MixerSoundTest, MasterIsAStereoDeviceAtItsFullLevel) {
    const auto caps = aux_->DevCaps(master_);
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->support, kAuxCapsVolume | kAuxCapsLRVolume);
    EXPECT_EQ(aux_->GetVolume(master_), 0xFFFFFFFFu);
    EXPECT_EQ(aux_->DevCaps(0)->name, "CD");
}

TEST_F(MixerSoundTest, BarPressesAndTheKeysChangeWhatAmixerReads) {
    auto t = Player();
    EXPECT_EQ(t->Value("Volume"), "255/255");

    t->Step("mixerpress 5 7 47");  // the middle of the MSTR bar, half way up: both channels
    EXPECT_EQ(AmixerMaster(), std::make_pair(RawOfLevel(129), RawOfLevel(129)));
    EXPECT_EQ(t->Value("Volume(5)"), "129/129");

    t->Step("mixerpress 5 14 71");  // the right third, a quarter up: the right channel only
    EXPECT_EQ(AmixerMaster(), std::make_pair(RawOfLevel(129), RawOfLevel(65)));
    EXPECT_EQ(t->Value("Volume(5)"), "129/65");

    t->Step("key 76");  // L: louder, the balance kept
    EXPECT_EQ(t->Value("Volume"), "137/69");
    EXPECT_EQ(AmixerMaster(), std::make_pair(RawOfLevel(137), RawOfLevel(69)));
    t->Steps({"key 81", "key 81"});  // Q twice
    EXPECT_EQ(t->Value("Volume"), "121/61");
    EXPECT_EQ(AmixerMaster(), std::make_pair(RawOfLevel(121), RawOfLevel(61)));
}

TEST_F(MixerSoundTest, TheBarsFollowAChangeMadeWithAmixer) {
    auto t = Player();
    t->Step("toggle mixer");
    ASSERT_EQ(std::system("amixer -q set Master 16384,49152"), 0);
    const auto raw = AmixerMaster();
    ASSERT_EQ(raw, std::make_pair(16384L, 49152L));
    t->player().MixerBackgroundPress();
    EXPECT_EQ(t->Value("Volume(5)"), "64/191");
    EXPECT_EQ(t->Value("Volume"), "64/191");
    // And a press after it starts from what amixer set: the right channel keeps its level.
    t->Step("mixerpress 5 0 0");
    EXPECT_EQ(AmixerMaster(), std::make_pair(RawOfLevel(255), RawOfLevel(191)));
    EXPECT_EQ(t->Value("Volume(5)"), "255/191");
}

}  // namespace
}  // namespace tavr::testing
