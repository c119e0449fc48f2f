// Disc IDs against values worked out here by the services' published formulas, so a table
// handed to libdiscid in the wrong form (a CD-Extra's data session, a data track first, a
// hidden pregap) shows as a different ID.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/DiscDrive.h"
#include "disc/DiscId.h"
#include "mkdisc/DiscImage.h"

namespace tavr::disc {
namespace {

// What the services identify: first and last track number, lead-out, and the offsets of
// tracks 1 to 99 (zero for tracks the disc does not have).
struct Expected {
    // Track numbers and the lead-out are in frames counted from the disc's start, as the services
    // take them.
    int first = 1, last = 1;
    int leadOut = 0;
    std::vector<int> offsets;  // of tracks first..last
};

// Builds the MusicBrainz ID: first and last track as two hex digits, lead-out and 99 offsets as
// eight each, all uppercase, then the SHA-1 of that text in base64.
std::string MusicBrainzId(const Expected& e) {
    char buf[16];
    std::string text;
    std::snprintf(buf, sizeof buf, "%02X", e.first);
    text += buf;
    std::snprintf(buf, sizeof buf, "%02X", e.last);
    text += buf;
    std::snprintf(buf, sizeof buf, "%08X", e.leadOut);
    text += buf;
    for (int n = 1; n <= 99; ++n) {
        // Maps track number n to a place in offsets; with first 1 and three offsets, n = 4 gives
        // index 3, past the end, so 0 is written.
        const int index = n - e.first;
        const int offset =
            index >= 0 && index < static_cast<int>(e.offsets.size()) ? e.offsets[index] : 0;
        std::snprintf(buf, sizeof buf, "%08X", offset);
        text += buf;
    }
    QByteArray id =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
            .toBase64();
    // The swaps turn the three base64 characters that are special in URLs into '.', '_' and '-',
    // so the ID can stand in a link.
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return id.toStdString();
}

// Builds the freedb ID: the sum of the decimal digits of each start in seconds, mod 255, in the
// top byte, the seconds from the first track to the lead-out below it, and the track count in the
// low byte. For offsets 150, 15000, 31234 the seconds are 2, 200, 416, the digit sums 2 + 2 + 11 =
// 15, t = 666 - 2 = 664, giving 0f029803.
std::string FreedbId(const Expected& e) {
    auto digits = [](int n) {
        int sum = 0;
        for (; n > 0; n /= 10)
            sum += n % 10;
        return sum;
    };
    int n = 0;
    for (int offset : e.offsets)
        n += digits(offset / 75);
    const int t = e.leadOut / 75 - e.offsets.front() / 75;
    const unsigned id =
        static_cast<unsigned>((n % 0xff) << 24 | t << 8 | static_cast<int>(e.offsets.size()));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", id);
    return buf;
}

DiscToc Toc(std::vector<TocTrack> tracks, std::int64_t leadOut) {
    DiscToc toc;
    toc.tracks = std::move(tracks);
    toc.leadOutFrame = leadOut;
    return toc;
}

TEST(DiscId, EqualsThePublishedFormulas) {
    std::vector<TocTrack> many;
    std::vector<int> manyOffsets;
    for (int n = 1; n <= 99; ++n) {
        // Starts 150 + 2000(n-1) + 7n, e.g. 157 and 2164, are 2007 frames apart, so all 99 offsets
        // differ and none is zero.
        many.push_back({n, 150 + (n - 1) * 2000 + n * 7, true});
        manyOffsets.push_back(static_cast<int>(many.back().startFrame));
    }
    // In the expected values a data track first still counts as track 1, a CD-Extra loses its data
    // track and ends 11400 frames before the data session (80000 - 11400 = 68600), and a hidden
    // pregap keeps track 1 at its real start.
    struct Case {
        const char* name;
        DiscToc toc;
        Expected expected;
    } cases[] = {
        {"audio only",
         Toc({{1, 150, true}, {2, 15000, true}, {3, 31234, true}}, 50000),
         {1, 3, 50000, {150, 15000, 31234}}},
        {"a data track first counts as a track",
         Toc({{1, 150, false}, {2, 40000, true}, {3, 61111, true}}, 90000),
         {1, 3, 90000, {150, 40000, 61111}}},
        {"a CD-Extra ends with its audio session",
         Toc({{1, 150, true}, {2, 20000, true}, {3, 45000, true}, {4, 80000, false}}, 120000),
         {1, 3, 80000 - 11400, {150, 20000, 45000}}},
        {"a hidden pregap before track 1",
         Toc({{1, 150 + 33 * 75, true}, {2, 30000, true}}, 60000),
         {1, 2, 60000, {150 + 33 * 75, 30000}}},
        {"99 tracks", Toc(many, 250000), {1, 99, 250000, manyOffsets}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // On refusal the reason goes into why, which the ASSERT prints.
        const auto ids = ComputeDiscIds(c.toc, &why);
        ASSERT_TRUE(ids) << why;
        EXPECT_EQ(ids->musicBrainz, MusicBrainzId(c.expected));
        // SHA-1 gives 20 bytes, which base64 writes as 28 characters with one padding sign.
        EXPECT_EQ(ids->musicBrainz.size(), 28u);
        EXPECT_EQ(ids->freedb, FreedbId(c.expected));
        // The toc text expected is first, last, lead-out and each offset, separated by single
        // blanks.
        std::string toc = std::to_string(c.expected.first) + ' ' + std::to_string(c.expected.last) +
                          ' ' + std::to_string(c.expected.leadOut);
        for (int offset : c.expected.offsets)
            toc += ' ' + std::to_string(offset);
        EXPECT_EQ(ids->toc, toc);
        // The submission link must carry the computed ID as its id parameter.
        EXPECT_NE(ids->submissionUrl.find("id=" + ids->musicBrainz), std::string::npos)
            << ids->submissionUrl;
    }
}

TEST(DiscId, ATableThatNamesNoAudioDiscGivesNoIdAndSaysWhy) {
    // Refused tables: an empty one, one holding only a data track, one whose track 2 starts before
    // track 1, and one whose data session, taken back by the CD-Extra gap, would start before
    // track 2 ends.
    const DiscToc cases[] = {
        {},
        Toc({{1, 150, false}}, 30000),
        Toc({{1, 150, true}, {2, 100, true}}, 30000),
        // The data session would begin before the last audio track ends.
        Toc({{1, 150, true}, {2, 300, true}, {3, 5000, false}}, 30000),
    };
    for (const DiscToc& toc : cases) {
        std::string why;
        EXPECT_FALSE(ComputeDiscIds(toc, &why));
        // Every refusal must give a reason, not only an empty result.
        EXPECT_FALSE(why.empty());
    }
}

// The same disc kept as a BIN file and as a FLAC file has the same IDs.
TEST(DiscId, TheBinAndTheFlacCopyOfADiscHaveOneId) {
    // mkdtemp writes into its buffer, which std::string::data() allows since C++17.
    std::string pattern = (std::filesystem::temp_directory_path() / "discid-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    mkdisc::DiscSpec disc = mkdisc::TestDisc(4, 137);
    // A track of 401 frames among tracks of 137 makes the starts uneven, so a slip in one form's
    // offsets shows as a different ID.
    disc.tracks[2].frames = 401;
    mkdisc::WriteDiscImage(disc, dir / "bin.cue");
    mkdisc::WriteDiscImage(disc, dir / "flac.cue", mkdisc::ImageFormat::kFlac);
    ImageDrive bin((dir / "bin.cue").string());
    ImageDrive flac((dir / "flac.cue").string());
    ASSERT_EQ(bin.State(), DriveState::kLoaded);
    ASSERT_EQ(flac.State(), DriveState::kLoaded);
    const auto a = ComputeDiscIds(bin.Toc());
    const auto b = ComputeDiscIds(flac.Toc());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->musicBrainz, b->musicBrainz);
    EXPECT_EQ(a->freedb, b->freedb);
    EXPECT_EQ(a->toc, b->toc);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavr::disc
