// The identities of a disc on the public title services: the MusicBrainz disc ID and the
// freedb ID, both computed from the table of contents. They are never stored: the title
// database keeps its own key, and these are worked out again whenever a look-up needs them.
#pragma once

#include <optional>
#include <string>

#include "disc/DiscTime.h"
#include "disc/DiscToc.h"

namespace tavr::disc {

struct DiscIds {
    std::string musicBrainz;    // 28 characters of base64 ('.', '_', '-')
    std::string freedb;         // 8 lower-case hex digits
    std::string toc;            // "first last lead-out offsets...", the toc= of a fuzzy search
    std::string submissionUrl;  // where a user adds an unknown disc
};

// The IDs of the disc, or nothing (and why) when its table cannot give one: no audio track,
// or track starts that are not in order. A data track at the end (a CD-Extra) is left out,
// its start less the session gap taken as the lead-out; a data track first counts as a track.
std::optional<DiscIds> ComputeDiscIds(const DiscToc& toc, std::string* why = nullptr);

}  // namespace tavr::disc
