/*
 * Derives the disc's MusicBrainz and freedb identifiers with libdiscid from a DiscToc. The table
 * is checked first, and each failure returns nullopt with its reason written to why when why is
 * given. The ids cover only the audio session.
 */
#include "disc/DiscId.h"

#include <discid/discid.h>

#include <array>
#include <memory>

namespace tavr::disc {

namespace {

// Frees the libdiscid handle on every return path, failures included.
struct DiscIdFree {
    void operator()(DiscId* d) const { discid_free(d); }
};

}  // namespace

std::optional<DiscIds> ComputeDiscIds(const DiscToc& toc, std::string* why) {
    auto fail = [why](std::string reason) -> std::optional<DiscIds> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (const std::string problem = toc.Problem(); !problem.empty()) return fail(problem);
    if (toc.empty()) return fail("the disc has no tracks");

    // A CD-Extra: the trailing data tracks sit in a session of their own, and what the
    // services call the disc ends with the audio session.
    std::size_t last = toc.tracks.size();
    std::int64_t leadOut = toc.leadOutFrame;
    // Each trailing data track is dropped, and the lead-out becomes its start less the session
    // gap. The loop always keeps the first track.
    while (last > 1 && !toc.tracks[last - 1].audio) {
        leadOut = toc.tracks[last - 1].startFrame - kSessionGapFrames;
        --last;
    }
    const int firstNumber = toc.tracks.front().number;
    const int lastNumber = toc.tracks[last - 1].number;
    // Tracks 1 to 12 with last = 12 pass; 1, 2, 4 do not.
    if (lastNumber - firstNumber + 1 != static_cast<int>(last))
        return fail("the track numbers are not consecutive");
    if (leadOut <= toc.tracks[last - 1].startFrame)
        return fail("the data session leaves no room for the last audio track");
    bool anyAudio = false;
    for (std::size_t i = 0; i < last; ++i)
        anyAudio = anyAudio || toc.tracks[i].audio;
    if (!anyAudio) return fail("the disc has no audio track");

    // The layout discid_put takes: slot 0 holds the lead-out, and slot n holds track n's start.
    std::array<int, 100> offsets{};
    offsets[0] = static_cast<int>(leadOut);
    for (std::size_t i = 0; i < last; ++i)
        offsets[static_cast<std::size_t>(toc.tracks[i].number)] =
            static_cast<int>(toc.tracks[i].startFrame);

    std::unique_ptr<DiscId, DiscIdFree> d(discid_new());
    if (!d) return fail("out of memory");
    // On refusal, the library's own message becomes the reason.
    if (!discid_put(d.get(), firstNumber, lastNumber, offsets.data()))
        return fail(discid_get_error_msg(d.get()));
    DiscIds ids;
    ids.musicBrainz = discid_get_id(d.get());
    ids.freedb = discid_get_freedb_id(d.get());
    ids.toc = discid_get_toc_string(d.get());
    ids.submissionUrl = discid_get_submission_url(d.get());
    return ids;
}

}  // namespace tavr::disc
