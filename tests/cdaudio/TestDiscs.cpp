/*
 * Supports the device tests with self-removing scratch directories, disc images written through
 * mkdisc, file reading, and a write lease on a file. FileLease installs a SIGIO handler that sets
 * a shared flag, and WaitForBreak polls that flag until another open asks for the lease.
 */
#include "TestDiscs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tavr::cdaudio::testing {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavr-cdaudio-test-XXXXXX");
    // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable string
    // ending in those six characters.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path WriteDisc(const mkdisc::DiscSpec& disc, const std::filesystem::path& dir,
                                const std::string& name) {
    std::filesystem::path cue = dir / (name + ".cue");
    mkdisc::WriteDiscImage(disc, cue);
    return cue;
}

std::vector<std::uint8_t> DiscBytes(const mkdisc::DiscSpec& disc, std::int64_t from,
                                    std::int64_t to) {
    // Absolute frames include the lead-in, so frames [150, 152) become image offset 0 with a count
    // of 2.
    return mkdisc::ImageBytes(disc, static_cast<std::int32_t>(from - mkdisc::kLeadInFrames),
                              static_cast<std::int32_t>(to - from));
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {
// Atomic because the signal handler sets it while WaitForBreak reads it.
std::atomic<bool> leaseBroken{false};
}

FileLease::FileLease(const std::filesystem::path& file) {
    struct sigaction told {};
    told.sa_handler = [](int) { leaseBroken = true; };
    told.sa_flags = SA_RESTART;
    // The handler is installed before the lease is taken, and the prior action is kept for the
    // destructor.
    sigaction(SIGIO, &told, &previous_);
    leaseBroken = false;
    fd_ = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    // If the lease is refused, the descriptor is closed so that Held() reports false.
    if (fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) {
        error_ = std::strerror(errno);
        LetGo();
    } else if (fd_ < 0) {
        error_ = std::strerror(errno);
    }
}

FileLease::~FileLease() {
    LetGo();
    sigaction(SIGIO, &previous_, nullptr);
}

bool FileLease::WaitForBreak(std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!leaseBroken && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return leaseBroken;
}

void FileLease::LetGo() {
    // Closing the descriptor gives up the lease.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace tavr::cdaudio::testing
