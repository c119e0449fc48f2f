// One FLAC file of a rip, encoded by libFLAC into an OutputFile: tagged with Vorbis comments,
// with a seek table, and its stream information (length, MD5 of the audio) written back when
// it is finished.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <FLAC/stream_encoder.h>

#include "rip/OutputFile.h"

namespace tavr::rip {

using Tags = std::vector<std::pair<std::string, std::string>>;  // name, UTF-8 value

class FlacWriter {
  public:
    // pairs: the stream's length in sample pairs. Throws RipError.
    FlacWriter(std::filesystem::path target, int level, std::int64_t pairs, const Tags& tags);
    ~FlacWriter();
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    // Interleaved left and right samples. Throws RipError.
    void Write(std::span<const std::int16_t> samples);
    // Ends the stream and puts the file in place. Throws RipError.
    void Finish();

  private:
    friend struct FlacWriterAccess;
    OutputFile file_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    std::vector<FLAC__StreamMetadata*> metadata_;
    std::vector<std::int32_t> wide_;
    std::string failure_;  // what the last write callback met
};

}  // namespace tavr::rip
