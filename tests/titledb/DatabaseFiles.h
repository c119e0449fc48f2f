// Small helpers for tests that look at database files byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "titledb/DiscRecord.h"

namespace tavr {

// Failures show the key and the title instead of a dump of the object's bytes.
inline void PrintTo(const DiscRecord& r, std::ostream* os) {
    *os << "DiscRecord{DiscLength " << r.DiscLength << ", TrackCount " << r.TrackCount
        << ", CDTitle \"" << r.CDTitle << "\"}";
}

namespace testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes Encoded(const DiscRecord& record) {
    const auto bytes = EncodeRecord(record);
    return Bytes(bytes.begin(), bytes.end());
}

// Record n (from 1) of a file's bytes.
inline Bytes RecordOf(const Bytes& file, int n) {
    const auto from = file.begin() + static_cast<std::ptrdiff_t>(n - 1) * kRecordLength;
    return Bytes(from, from + kRecordLength);
}

inline Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline DiscRecord Disc(std::int32_t length, std::string title = "", std::int32_t tracks = 3) {
    DiscRecord disc;
    disc.DiscLength = length;
    disc.TrackCount = tracks;
    disc.CDTitle = std::move(title);
    for (int k = 1; k <= tracks + 1 && k <= 40; ++k)
        disc.SetTrackStart(k, 150 + 60000 * (k - 1));
    return disc;
}

// Runs body in a child process and returns its exit code; -1 when it has not ended after
// `limit` (it is then killed), so a test of something that must not hang fails instead.
inline int RunInChild(const std::function<int()>& body,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A fresh directory per test, removed afterwards.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("tavr_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path dir_;
};

}  // namespace testing
}  // namespace tavr
