// The auxiliary audio devices over a mixer held in memory: which elements become devices, how
// levels cross between 0..65535 and an element's own range, and the CD output as device 0.
#include <gtest/gtest.h>

#include <map>

#include "mixer/SystemAuxAudio.h"
#include "playback/testing/ScriptedDrive.h"

namespace tavr {
namespace {

// Elements with their raw values, as a card's simple mixer keeps them.
class FakeMixer : public ElementMixer {
  public:
    // Every element starts with a raw volume of zero. raw is public so a test can change an
    // element behind the devices' back.
    explicit FakeMixer(std::vector<Element> elements) : elements_(std::move(elements)) {
        raw.resize(elements_.size());
    }
    const std::vector<Element>& Elements() const override { return elements_; }
    // Counts each call. Once gone is set it returns false, which SystemAuxAudio takes as a lost
    // mixer.
    bool HandleEvents() override {
        ++events;
        return !gone;
    }
    std::optional<ElementVolume> Volume(std::size_t element) override { return raw.at(element); }
    // A mono element holds one value, so the right channel is overwritten with the left.
    bool SetVolume(std::size_t element, ElementVolume volume) override {
        if (!elements_.at(element).stereo) volume.right = volume.left;
        raw.at(element) = volume;
        return true;
    }

    std::vector<ElementVolume> raw;
    int events = 0;
    bool gone = false;

  private:
    std::vector<Element> elements_;
};

// The CD output: a drive whose gain the devices read and set.
class GainDrive : public ScriptedDrive {
  public:
    // When reachable is false, the gain can be neither read nor set.
    std::optional<Gain> OutputGain() override {
        return reachable ? std::optional(gain) : std::nullopt;
    }
    bool SetOutputGain(Gain g) override {
        if (!reachable) return false;
        gain = g;
        return true;
    }
    Gain gain;
    bool reachable = true;
};

struct Fixture {
    GainDrive cd;
    FakeMixer* mixer = nullptr;
    int opens = 0;
    std::unique_ptr<SystemAuxAudio> aux;

    explicit Fixture(std::vector<ElementMixer::Element> elements) {
        // The factory copies the elements, counts its calls and keeps a pointer to the latest
        // mixer, which aux owns.
        aux = std::make_unique<SystemAuxAudio>(cd, [this, elements]() {
            ++opens;
            auto made = std::make_unique<FakeMixer>(elements);
            mixer = made.get();
            return made;
        });
    }
};

std::uint32_t Levels(int left, int right) {
    return VolumeWord(static_cast<std::uint16_t>(left * 256 + 128),
                      static_cast<std::uint16_t>(right * 256 + 128));
}

// Device 0 is the CD, and the elements follow in order: stereo ones get left-right volume, mono
// ones plain volume. Indexes outside 0..3 give no caps and fail reads and writes.
TEST(SystemAuxAudio, TheCdComesFirstThenEveryElementWithItsCapabilities) {
    Fixture f({{"Master", true, 0, 65536}, {"PCM", true, 0, 255}, {"Beep", false, 0, 31}});
    ASSERT_EQ(f.aux->NumDevs(), 4);
    struct Expected {
        const char* name;
        std::uint32_t support;
    };
    const Expected expected[] = {{"CD", kAuxCapsVolume | kAuxCapsLRVolume},
                                 {"Master", kAuxCapsVolume | kAuxCapsLRVolume},
                                 {"PCM", kAuxCapsVolume | kAuxCapsLRVolume},
                                 {"Beep", kAuxCapsVolume}};
    for (int device = 0; device < 4; ++device) {
        const auto caps = f.aux->DevCaps(device);
        ASSERT_TRUE(caps) << device;
        EXPECT_EQ(caps->name, expected[device].name);
        EXPECT_EQ(caps->support, expected[device].support) << device;
    }
    for (int device : {-1, 4, 1000})
        EXPECT_FALSE(f.aux->DevCaps(device)) << device;
    EXPECT_FALSE(f.aux->GetVolume(-1));
    EXPECT_FALSE(f.aux->SetVolume(4, 0));
}

TEST(SystemAuxAudio, WithoutAMixerTheCdAloneIsThere) {
    GainDrive cd;
    SystemAuxAudio aux(cd, [] { return std::unique_ptr<ElementMixer>(); });
    EXPECT_EQ(aux.NumDevs(), 1);
    // The CD gain takes the channels unchanged: 128*256+128 is 32896 and 64*256+128 is 16512.
    EXPECT_TRUE(aux.SetVolume(0, Levels(128, 64)));
    EXPECT_EQ(cd.gain.left, 128 * 256 + 128);
    EXPECT_EQ(cd.gain.right, 64 * 256 + 128);
    EXPECT_EQ(aux.GetVolume(0), Levels(128, 64));
    cd.reachable = false;  // the device service is out of reach
    EXPECT_FALSE(aux.GetVolume(0));
    // Caps need no drive access, unlike a read of the volume.
    EXPECT_TRUE(aux.DevCaps(0));
}

TEST(SystemAuxAudio, ChannelsCrossIntoAnElementsRangeByRounding) {
    struct Case {
        std::uint16_t channel;
        long min, max, raw;
    };
    // Raw is min + round(channel*(max-min)/65535). 0x8080 (32896) on 0..31 gives 15.56, so 16;
    // 1056 and 1058 fall either side of the half at 0.4995 and 0.5005; on -100..100, 32896 gives
    // 100.4, so -100+100 is 0.
    const Case cases[] = {
        {0, 0, 31, 0},
        {0xFFFF, 0, 31, 31},
        {0x8080, 0, 31, 16},
        {0x0880, 0, 31, 1},
        {1056, 0, 31, 0},
        {1058, 0, 31, 1},
        {0x8080, 0, 65536, 32897},
        {0xFFFF, 0, 65536, 65536},
        {0x8080, -100, 100, 0},
        {0, -100, 100, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + " in " + std::to_string(c.min) + ".." +
                     std::to_string(c.max));
        EXPECT_EQ(RawOfChannel(c.channel, c.min, c.max), c.raw);
    }
    // Going back, 16*65535/31 is 33824.5, which rounds to 33825. Raw values outside the range
    // clamp to 0 and 0xFFFF.
    EXPECT_EQ(ChannelOfRaw(16, 0, 31), 33825);
    EXPECT_EQ(ChannelOfRaw(32897, 0, 65536), 0x8080);
    EXPECT_EQ(ChannelOfRaw(-5, 0, 31), 0);
    EXPECT_EQ(ChannelOfRaw(40, 0, 31), 0xFFFF);
}

// Every level set reads back in the same high byte, on a fine range and on a coarse one, so
// no bar jumps after a press and L and Q never stick between two raw steps.
TEST(SystemAuxAudio, EveryLevelSetReadsBackAsSet) {
    // With max 31, only 32 raw values serve 256 levels, so a read can equal the word set only if
    // it is not just the conversion of the raw value.
    for (long max : {31L, 100L, 255L, 65536L}) {
        SCOPED_TRACE(max);
        Fixture f({{"Element", true, 0, max}});
        for (int level = 0; level <= 255; ++level) {
            ASSERT_TRUE(f.aux->SetVolume(1, Levels(level, 255 - level)));
            ASSERT_EQ(f.aux->GetVolume(1), Levels(level, 255 - level)) << level;
        }
    }
}

TEST(SystemAuxAudio, AChangeByAnotherProgramIsReadFromTheElement) {
    Fixture f({{"Master", true, 0, 31}});
    ASSERT_TRUE(f.aux->SetVolume(1, Levels(100, 100)));
    const int events = f.mixer->events;
    // Raw {31, 0} on 0..31 converts to full left and silent right, and it replaces the 100/100
    // that was set.
    f.mixer->raw[0] = {31, 0};  // another program
    EXPECT_EQ(f.aux->GetVolume(1), VolumeWord(0xFFFF, 0));
    EXPECT_GT(f.mixer->events, events) << "pending events are taken in before the read";
    f.mixer->raw[0] = {16, 16};
    EXPECT_EQ(f.aux->GetVolume(1), VolumeWord(33825, 33825));
}

TEST(SystemAuxAudio, AMonoElementTakesTheLeftChannelForBoth) {
    Fixture f({{"Speaker", false, 0, 255}});
    ASSERT_TRUE(f.aux->SetVolume(1, Levels(40, 200)));
    // Right reads 40 because the fake mixer stored the left value for both channels.
    EXPECT_EQ(f.aux->GetVolume(1), Levels(40, 40));
}

TEST(SystemAuxAudio, ALostMixerLeavesTheCdAndIsLookedForAgainLater) {
    Fixture f({{"Master", true, 0, 65536}});
    ASSERT_EQ(f.aux->NumDevs(), 2);
    // HandleEvents now returns false, so the read fails and the mixer is dropped. NumDevs falls
    // back to the CD without calling the factory.
    f.mixer->gone = true;  // the sound server ended
    EXPECT_FALSE(f.aux->GetVolume(1));
    EXPECT_EQ(f.aux->NumDevs(), 1) << "not opened again at once";
    EXPECT_EQ(f.opens, 1);
    EXPECT_TRUE(f.aux->SetVolume(0, Levels(1, 2)));
}

TEST(AlsaMixer, AMixerThatCannotBeOpenedSaysWhichAndWhy) {
    // The constructor must throw for a name it cannot open, and the message must carry the name in
    // double quotes. Reaching FAIL means it did not throw.
    try {
        AlsaMixer mixer("tavr_no_such_mixer");
        FAIL() << "opened a mixer that does not exist";
    } catch (const AlsaMixerError& error) {
        EXPECT_NE(std::string(error.what()).find("\"tavr_no_such_mixer\""), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace tavr
