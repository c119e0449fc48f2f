// A stand-in for tavr-rip that speaks its progress protocol without reading a disc, for the
// tests of the rip window. What it does is chosen by the name of the disc it is given:
//
//   hang…    tells the disc and one progress line, keeps a partial file, and waits for SIGTERM,
//            on which it removes the file and ends with status 3
//   fail…    an error line after some progress; status 1
//   stderr…  a message on stderr only; status 1
//   mute…    nothing at all; status 1
//   cancelled…  nothing, and the status of a cancel, 3
//   crash…   ends by SIGABRT
//   else     rips: STANDIN_TRACKS tracks (3) of 1500 frames, STANDIN_STEP_MS (0) between
//            progress lines, writes each track as NN.flac.part, renamed to NN.flac when whole,
//            into "Stand-In - NAME" beside the disc (or in --to DIR), and ends with status 0.
//            From half the disc on it holds while the file STANDIN_HOLD names exists. SIGTERM
//            removes the partial file and ends it with status 3.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t terminated = 0;

void OnTerm(int) {
    terminated = 1;
}

int Usage() {
    std::fprintf(stderr, "usage: tavr-rip [--to DIR] [--image] [--progress] [DRIVE-OR-IMAGE]\n");
    return 2;
}

int EnvNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigaction(SIGTERM, &action, nullptr);

    std::string to, source;
    bool progress = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--progress") {
            progress = true;
        } else if (arg == "--image") {
        } else if (arg == "--to" && i + 1 < argc) {
            to = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (source.empty()) {
            source = arg;
        } else {
            return Usage();
        }
    }
    if (!progress || source.empty()) return Usage();

    const fs::path disc(source);
    const std::string name = disc.stem().string();
    const fs::path folder =
        (to.empty() ? disc.parent_path() : fs::path(to)) / ("Stand-In - " + name);
    const auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };

    if (starts("mute")) return 1;
    if (starts("cancelled")) return 3;
    if (starts("crash")) std::abort();
    if (starts("stderr")) {
        std::fprintf(stderr, "tavr-rip: reading %s\ntavr-rip: %s: No medium found\n",
                     source.c_str(), source.c_str());
        return 1;
    }
    fs::create_directories(folder);
    if (starts("hang")) {
        Line("disc 4 24000 " + folder.string());
        Line("progress 2 1500 6000 7500 24000 4.0");
        const fs::path partial = folder / "02.flac.part";
        std::ofstream(partial) << "partial";
        while (!terminated)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::remove(partial);
        return 3;
    }
    if (starts("fail")) {
        Line("disc 2 3000 " + folder.string());
        Line("progress 1 750 1500 750 3000 9.5");
        Line("error The disk is full: " + (folder / "01.flac").string());
        return 1;
    }

    const int tracks = EnvNumber("STANDIN_TRACKS", 3);
    const int step = EnvNumber("STANDIN_STEP_MS", 0);
    const char* hold = std::getenv("STANDIN_HOLD");
    constexpr int kTrackFrames = 1500;
    const int discFrames = tracks * kTrackFrames;
    Line("disc " + std::to_string(tracks) + " " + std::to_string(discFrames) + " " +
         folder.string());
    for (int track = 1; track <= tracks; ++track) {
        char file[16];
        std::snprintf(file, sizeof file, "%02d.flac", track);
        const fs::path partial = folder / (std::string(file) + ".part");
        std::ofstream(partial) << "partial";
        for (int quarter = 1; quarter <= 4; ++quarter) {
            const int done = kTrackFrames * quarter / 4;
            const int discDone = (track - 1) * kTrackFrames + done;
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
            while (!terminated && hold && 2 * discDone > discFrames && fs::exists(hold))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (terminated) {
                fs::remove(partial);
                return 3;
            }
            Line("progress " + std::to_string(track) + " " + std::to_string(done) + " " +
                 std::to_string(kTrackFrames) + " " + std::to_string(discDone) + " " +
                 std::to_string(discFrames) + " 8.0");
        }
        fs::rename(partial, folder / file);
        Line("track " + std::to_string(track) + " " + (folder / file).string());
    }
    Line("done " + folder.string());
    return 0;
}
