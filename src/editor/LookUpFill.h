// From a release the title service gave to the texts of the record on view: the disc's table
// of contents worked back out of the record, the medium that is this disc, and the texts as
// the record will hold them (Windows-1252, so some characters become '?').
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/CdAudioDevice.h"
#include "disc/DiscId.h"
#include "disc/DiscToc.h"
#include "editor/LookUpAnswer.h"
#include "titledb/DiscRecord.h"

namespace tavr {

// The table of contents of the disc a record describes: its track starts and its length, which
// the record keeps as the device reported them, in milliseconds. nullopt for a record without
// tracks. A disc of more tracks than a record holds has no exact table here.
std::optional<disc::DiscToc> TocOfRecord(const DiscRecord& record);

// The table of contents of the disc in the drive when the record describes that disc, for it
// alone knows its data tracks and its tracks past the record's 39; else the record's own.
std::optional<disc::DiscToc> TocFor(const DiscRecord& record, CdAudioDevice& device);
// The table a device read, in the disc library's terms; nullopt when it read none.
std::optional<disc::DiscToc> TocOfLayout(const DiscLayout& layout);
// The tracks the disc ID counts (the disc's tracks without a CD-Extra's data track): the ones
// a release's medium lists.
int IdTrackCount(const disc::DiscIds& ids);

struct LookUpFill {
    std::string title, artist;  // UTF-8, as they will be stored
    bool compiled = false;
    std::vector<std::string> trackTitles, trackArtists;  // one per track of the record
    int releaseTracks = 0;                               // the tracks of the release's medium
    std::u32string replaced;  // characters that will be stored as '?', each once
    bool TrackCountDiffers(int recordTracks) const { return releaseTracks != recordTracks; }
};

// The texts of `medium` of `release` for a record of recordTracks tracks: tracks the release
// lacks keep no title, tracks beyond the record's are left out.
LookUpFill FillFrom(const LookUpRelease& release, const LookUpMedium& medium, int recordTracks);

}  // namespace tavr
