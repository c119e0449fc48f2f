// The text of a disc image's sheet: a cue sheet, or a cdrdao table of contents. Both become one
// description, the disc in order as a list of steps: data from a file, silence, and the marks
// where a track's index falls. Laying it out needs the files' lengths (SheetDisc does that);
// reading it needs none, so a sheet is checked without touching a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavr::disc {

struct SheetFile {
    enum class Kind {
        kRaw,    // sectors as the disc holds them
        kSound,  // a sound file decoded by libsndfile
    };
    std::string name;  // as the sheet writes it
    Kind kind = Kind::kRaw;
    bool bigEndian = false;   // raw samples with the most significant byte first
    std::int64_t offset = 0;  // bytes to skip at the start of a raw file
    int sectorBytes = 2352;   // of a raw file
};

struct SheetTrack {
    int number = 0;
    bool audio = true;
    int sectorBytes = 2352;
    std::string title, performer, isrc;
};

struct SheetStep {
    enum class Kind {
        kData,     // frames [from, to) of file; to < 0: up to the file's end
        kSilence,  // frames of digital silence
        kMark,     // track's index starts here, `from` frames further on
    };
    Kind kind = Kind::kData;
    int file = 0;   // index into files (kData)
    int track = 0;  // index into tracks (kMark)
    int index = 1;  // kMark
    std::int64_t from = 0, to = -1;
    std::int64_t frames = 0;  // kSilence
};

struct ImageSheet {
    std::vector<SheetFile> files;
    std::vector<SheetTrack> tracks;
    std::vector<SheetStep> steps;
    std::string title, performer;  // CD-Text of the disc, UTF-8
    std::string catalog;           // the disc's media catalogue number (UPC/EAN)
};

// Parse errors throw ImageError naming the line. Texts are taken as UTF-8 when they are
// well-formed UTF-8, else as Latin-1, as CD-Text on a disc is.
ImageSheet ParseCueSheet(std::string_view text);
ImageSheet ParseTocFile(std::string_view text);

}  // namespace tavr::disc
