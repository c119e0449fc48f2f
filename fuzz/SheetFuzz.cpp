// The reader of cue sheets and cdrdao tables of contents over a sheet of any bytes: it either
// refuses the sheet with an ImageError or gives a description whose every step names a file
// and a track it holds, with a start mark for each track.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "disc/ImageSheet.h"
#include "disc/SampleSource.h"

using namespace tavr::disc;

namespace {

void Check(const ImageSheet& sheet) {
    FUZZ_CHECK(!sheet.tracks.empty());
    FUZZ_CHECK(sheet.tracks.size() <= 99);
    std::vector<int> starts(sheet.tracks.size(), 0);
    for (const SheetStep& step : sheet.steps) {
        switch (step.kind) {
            case SheetStep::Kind::kData:
                FUZZ_CHECK(step.file >= 0 && step.file < static_cast<int>(sheet.files.size()));
                FUZZ_CHECK(step.from >= 0);
                FUZZ_CHECK(step.to < 0 || step.to >= step.from);
                break;
            case SheetStep::Kind::kSilence:
                FUZZ_CHECK(step.frames >= 0);
                break;
            case SheetStep::Kind::kMark:
                FUZZ_CHECK(step.track >= 0 && step.track < static_cast<int>(sheet.tracks.size()));
                FUZZ_CHECK(step.from >= 0);
                if (step.index == 1) ++starts[static_cast<std::size_t>(step.track)];
                break;
        }
    }
    for (int n : starts)
        FUZZ_CHECK(n == 1);
    for (std::size_t i = 1; i < sheet.tracks.size(); ++i)
        FUZZ_CHECK(sheet.tracks[i].number > sheet.tracks[i - 1].number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = tavr::fuzz::TextOf(data, size);
    try {
        Check(ParseCueSheet(text));
    } catch (const ImageError&) {
    }
    try {
        Check(ParseTocFile(text));
    } catch (const ImageError&) {
    }
    return 0;
}
