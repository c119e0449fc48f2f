// Small helpers of the disc-generator tests: a scratch directory and an image opened through
// libcdio the way the device service opens one.
#pragma once

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavr::mkdisc::testing {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavr-mkdisc-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// libcdio's own log handler ends the process on an error message; here an error fails the
// running test instead, and warnings (such as tracks shorter than a pregap) stay quiet.
class CdioLogToTests : public ::testing::Environment {
  public:
    void SetUp() override {
        cdio_log_set_handler([](cdio_log_level_t level, const char* message) {
            if (level >= CDIO_LOG_ERROR) ADD_FAILURE() << "libcdio: " << message;
        });
    }
};
inline ::testing::Environment* const kCdioLogToTests =
    ::testing::AddGlobalTestEnvironment(new CdioLogToTests);

// A cue sheet opened with libcdio's image driver.
class CdioImage {
  public:
    explicit CdioImage(const std::filesystem::path& cue) : cdio_(cdio_open_cue(cue.c_str())) {
        if (!cdio_) throw std::runtime_error("libcdio cannot open " + cue.string());
    }
    ~CdioImage() { cdio_destroy(cdio_); }
    CdioImage(const CdioImage&) = delete;
    CdioImage& operator=(const CdioImage&) = delete;

    CdIo_t* get() const { return cdio_; }

    // A CD-Text field as libcdio reads it (UTF-8); nullopt when the field is not set.
    std::optional<std::string> Text(cdtext_field_t field, track_t track) const {
        cdtext_t* text = cdio_get_cdtext(cdio_);  // owned by the image
        if (!text) return std::nullopt;
        const char* value = cdtext_get_const(text, field, track);
        if (!value) return std::nullopt;
        return std::string(value);
    }

    std::vector<std::uint8_t> ReadAudio(lsn_t lsn, std::uint32_t sectors) const {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * CDIO_CD_FRAMESIZE_RAW);
        if (cdio_read_audio_sectors(cdio_, bytes.data(), lsn, sectors) != DRIVER_OP_SUCCESS)
            throw std::runtime_error("cdio_read_audio_sectors failed");
        return bytes;
    }

  private:
    CdIo_t* cdio_;
};

}  // namespace tavr::mkdisc::testing
