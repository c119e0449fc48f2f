// The settings reader and writer over a tavr.ini of any bytes.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "shell/Settings.h"

using namespace tavr;

namespace {

// Everything the player reads at start, as text so that two readings compare.
std::vector<std::string> AllSettings(const Settings& s) {
    std::vector<std::string> all = {
        std::to_string(s.Installed()),
        std::to_string(s.PlayMode()),
        std::to_string(s.PlayCycle()),
        std::to_string(s.TitleBar()),
        std::to_string(s.TimeInterval()),
        std::to_string(s.OpenTimeInterval()),
        std::to_string(s.DelayTimeInterval()),
        std::to_string(s.NTTitles()),
        std::to_string(s.ExitMode()),
        std::to_string(s.ExitWinMode()),
        std::to_string(s.CDPlayerTop()),
        std::to_string(s.CDPlayerLeft()),
        std::to_string(s.MiniCDPlayerTop()),
        std::to_string(s.MiniCDPlayerLeft()),
        std::to_string(s.MiniCDPlayer()),
        std::to_string(s.CDPlayerIcon()),
        std::to_string(s.TrayIcon()),
        std::to_string(s.Contrast()),
        std::to_string(s.CDPlayerOnTop()),
        std::to_string(s.TitleEditTop()),
        std::to_string(s.TitleEditLeft()),
        std::to_string(s.TitleEditOnTop()),
        std::to_string(s.MixerTop()),
        std::to_string(s.MixerLeft()),
        std::to_string(s.MixerOnTop()),
        s.Drive(),
        std::to_string(s.CDText()),
    };
    for (int n = -1; n <= 8; ++n)
        all.push_back(std::to_string(s.DisplayLine(n)));
    return all;
}

// tavr.ini is a file written long before the player reads it. A file written within the
// clock tick of its reading is read again for every key (a second change in that tick could
// hide), which would be most of a run here; so the harness dates it back, as time would.
void Settle(const std::filesystem::path& file) {
    const std::timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), past, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto dir = fuzz::ScratchDir();
    const auto file = dir / "tavr.ini";
    fuzz::WriteWholeFile(file, fuzz::TextOf(data, size));
    Settle(file);
    const Settings settings(dir);

    const int interval = settings.OpenTimeInterval();
    FUZZ_CHECK(interval >= 0 && interval <= 30000);
    const int contrast = settings.Contrast();
    FUZZ_CHECK(contrast == 0 || contrast == 2);
    FUZZ_CHECK(settings.ReadSetting("CDPlayer", "Drive").size() <= 254);
    std::vector<std::string> before = AllSettings(settings);

    // A write changes its own key and nothing else, and reads back as written.
    struct Write {
        const char* section;
        const char* key;
        std::string value;
        std::size_t index;  // in AllSettings
    };
    const Write writes[] = {
        {"CDPlayer", "PlayMode", "3", 1},
        {"Windows", "CDPlayerTop", FormatPosition(-120.5f), 10},
        {"Windows", "MixerLeft", FormatPosition(2670.0f), 23},
        {"CDPlayer", "Drive", "/dev/sr1", 25},
    };
    for (const Write& write : writes) {
        if (!settings.WriteSetting(write.section, write.key, write.value)) return 0;
        Settle(file);
        std::string_view expected = write.value;
        while (!expected.empty() && expected.front() == ' ')
            expected.remove_prefix(1);
        FUZZ_CHECK(settings.ReadSetting(write.section, write.key) == expected);
        const std::vector<std::string> after = AllSettings(settings);
        for (std::size_t i = 0; i < after.size(); ++i)
            if (i != write.index) FUZZ_CHECK(after[i] == before[i]);
        before = after;
    }
    return 0;
}
