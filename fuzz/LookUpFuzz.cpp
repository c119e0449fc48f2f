// The reader of the title service's answers over any bytes: it gives releases or a reason,
// never both, and every medium it picks for a disc is one of the release's own.
#include <string>

#include "FuzzSupport.h"
#include "editor/LookUpAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tavr::fuzz::TextOf(data, size);
    const tavr::LookUpAnswer answer = tavr::ReadLookUpAnswer(text);
    FUZZ_CHECK(answer.error.empty() || answer.releases.empty());
    for (const tavr::LookUpRelease& release : answer.releases) {
        FUZZ_CHECK(release.year.empty() || release.year.size() == 4);
        FUZZ_CHECK(release.title.size() <= 1024 && release.artist.size() <= 1024);
        const tavr::LookUpMedium* medium = release.MediumFor("x", 3);
        if (medium) {
            FUZZ_CHECK(medium >= release.media.data() &&
                       medium < release.media.data() + release.media.size());
        }
        for (const tavr::LookUpMedium& m : release.media)
            for (const tavr::LookUpTrack& t : m.tracks)
                FUZZ_CHECK(t.lengthMs >= 0 && t.title.size() <= 1024);
    }
    return 0;
}
