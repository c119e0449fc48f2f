// What the title service answers about a disc, read from its JSON: the releases that hold the
// disc (or a CD stub a user entered), with their media and tracks. A pure reader of bytes that
// came over the network: any input gives either releases or a reason, never a crash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavr {

// An answer larger than this is refused unread: no answer about one disc comes near it.
constexpr std::size_t kMaxLookUpAnswerBytes = 8 * 1024 * 1024;

struct LookUpTrack {
    int position = 0;
    std::string title;   // UTF-8
    std::string artist;  // the track's own credit, or the release's when it has none
    int lengthMs = 0;    // 0 when unknown
};

struct LookUpMedium {
    int position = 0;
    std::string format;
    std::vector<std::string> discIds;
    std::vector<LookUpTrack> tracks;
};

struct LookUpRelease {
    std::string id;
    std::string title;
    std::string artist;
    std::string year;  // the first four digits of the date; "" when unknown
    std::string country;
    std::string label;
    std::string barcode;
    bool compilation = false;  // a release group typed Compilation, or credited to many artists
    bool stub = false;         // a CD stub: a disc entered by a user, not a release
    std::vector<LookUpMedium> media;

    // The medium that holds the disc: the one that lists discId, else the one medium of a
    // single-disc release, else the first with trackCount tracks; nullptr when none fits.
    const LookUpMedium* MediumFor(std::string_view discId, int trackCount) const;
};

struct LookUpAnswer {
    std::vector<LookUpRelease> releases;
    std::string error;  // why the bytes are no answer; empty when they are
};

LookUpAnswer ReadLookUpAnswer(std::string_view json);

}  // namespace tavr
