// A disc image described by a cue sheet or a cdrdao table of contents, read by our own reader:
// the files the sheet names laid end to end as the disc holds them, from the 2-second lead-in
// on. Its table of contents is the one the disc itself would have, so a copy of a disc as one
// BIN file, as a FLAC file, or as one file per track gives the same track starts and length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/CdAudioDevice.h"
#include "disc/DiscTime.h"
#include "disc/DiscToc.h"
#include "disc/ImageSheet.h"
#include "disc/SampleSource.h"

namespace tavr::disc {

// The last frame a disc's table can address: 99:59:74.
constexpr std::int64_t kLastDiscFrame = (99 * 60 + 59) * kFramesPerSecond + 74;

class SheetDisc {
  public:
    // Reads the sheet (.cue, or .toc for a table of contents) and opens every file it names.
    // Throws ImageError saying what is wrong: the sheet's line, or the file at fault.
    static SheetDisc Open(const std::filesystem::path& sheet);
    // Lays out a sheet already read; its files are named relative to dir.
    static SheetDisc Open(const ImageSheet& sheet, const std::filesystem::path& dir);

    const DiscToc& Toc() const { return toc_; }
    const DiscText& Text() const { return text_; }
    const std::string& Catalog() const { return catalog_; }
    // The ISRC of the n-th track (1-based); empty when the sheet gives none.
    const std::string& Isrc(int n) const;

    // Reads count frames from an absolute frame into out (count * 1176 samples), as a drive
    // reads sectors; frames outside the disc read as silence.
    bool Read(std::int64_t frame, int count, std::span<std::int16_t> out);

  private:
    struct Piece {
        std::int64_t start = 0;  // absolute frame
        std::int64_t frames = 0;
        SampleSource* source = nullptr;
        std::int64_t sourceFrame = 0;
    };

    std::vector<std::unique_ptr<SampleSource>> sources_;
    std::vector<Piece> pieces_;
    DiscToc toc_;
    DiscText text_;
    std::string catalog_;
    std::vector<std::string> isrcs_;
};

// The file a sheet names: relative to the sheet's directory, with Windows' backslashes, and
// found case-blind when the name as written is missing (sheets made on systems that ignore
// case). The name as written when nothing matches.
std::filesystem::path FindNamedFile(const std::filesystem::path& dir, const std::string& name);

}  // namespace tavr::disc
