// FindDisc against the plain search (read and decode each record in turn until the key
// matches) in a database of 100,000 discs, for a miss and for a hit on the last record; and
// the bulk read of every key and text (Find, the manager's lists) against reading every
// record with ReadRecord.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "titledb/TitleDatabase.h"

namespace {

constexpr std::int32_t kDiscs = 100000;
constexpr std::int32_t kLastRecord = kDiscs + 1;
constexpr std::int32_t kMissingLength = 1;

std::int32_t LengthOf(std::int32_t recordNo) {
    return 2000000 + recordNo;
}

const tavr::bench::BenchDatabase& Database() {
    static const tavr::bench::BenchDatabase database(
        "tavr_finddisc_bench", kDiscs, [](tavr::DiscRecord& disc, std::int32_t r) {
            disc.DiscLength = LengthOf(r);
            disc.TrackCount = 12;
            disc.CDTitle = "A disc title";
            disc.CDArtist = "An artist";
            for (int k = 1; k <= 12; ++k)
                disc.SetTrackTitle(k, "Track " + std::to_string(k));
        });
    return database;
}

// The plain way through the public interface: ReadRecord from record 2 on.
std::int32_t PlainFindDisc(const tavr::TitleDatabase& db, std::int32_t length) {
    for (std::int32_t r = 2;; ++r) {
        const std::optional<tavr::DiscRecord> record = db.ReadRecord(r);
        if (!record) return -r;
        if (record->DiscLength == length) return r;
    }
}

// The plain way at its cheapest: one read and one decode per record, no locking.
std::int32_t PlainFindDiscRaw(const std::filesystem::path& path, std::int32_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::array<std::uint8_t, tavr::kRecordLength> bytes;
    std::int32_t r = 2;
    for (;; ++r) {
        if (::pread(fd, bytes.data(), bytes.size(), std::int64_t{r - 1} * tavr::kRecordLength) !=
            static_cast<ssize_t>(bytes.size())) {
            r = -r;
            break;
        }
        if (tavr::DecodeRecord(bytes).DiscLength == length) break;
    }
    ::close(fd);
    return r;
}

void Expect(bool ok, benchmark::State& state) {
    if (!ok) state.SkipWithError("wrong search result");
}

void BM_FindDisc(benchmark::State& state, std::int32_t length, bool found) {
    const tavr::TitleDatabase db(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    for (auto _ : state) {
        const auto result = db.FindDisc(length);
        benchmark::DoNotOptimize(result.recordNo);
        Expect(result.found == found && result.recordNo == (found ? kLastRecord : kLastRecord + 1),
               state);
    }
}

void BM_PlainReadRecord(benchmark::State& state, std::int32_t length, bool found) {
    const tavr::TitleDatabase db(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    for (auto _ : state) {
        const std::int32_t r = PlainFindDisc(db, length);
        benchmark::DoNotOptimize(r);
        Expect(r == (found ? kLastRecord : -(kLastRecord + 1)), state);
    }
}

void BM_PlainRawRead(benchmark::State& state, std::int32_t length, bool found) {
    (void)Database();
    for (auto _ : state) {
        const std::int32_t r = PlainFindDiscRaw(Database().Path(), length);
        benchmark::DoNotOptimize(r);
        Expect(r == (found ? kLastRecord : -(kLastRecord + 1)), state);
    }
}

// Every record's key and texts in one pass under one lock.
void BM_ReadDiscTexts(benchmark::State& state) {
    const tavr::TitleDatabase db(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    for (auto _ : state) {
        const auto list = db.ReadDiscTexts();
        benchmark::DoNotOptimize(list.discs.data());
        Expect(list.discs.size() == kDiscs && list.discs.back().TrackTitles.size() == 12, state);
    }
}

std::string Unpadded(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// What the bulk read keeps of a record, so that both hold the same list at the end.
tavr::DiscTexts TextsOf(const tavr::DiscRecord& record, std::int32_t recordNo) {
    tavr::DiscTexts texts{recordNo,
                          record.DiscLength,
                          record.TrackCount,
                          record.CDType,
                          Unpadded(record.CDTitle),
                          Unpadded(record.CDArtist),
                          {},
                          {}};
    for (int k = 1; k <= record.SafeTrackCount(); ++k) {
        texts.TrackTitles.push_back(Unpadded(record.TrackTitles[static_cast<std::size_t>(k - 1)]));
        texts.TrackArtists.push_back(
            Unpadded(record.TrackArtists[static_cast<std::size_t>(k - 1)]));
    }
    return texts;
}

// The same through the public interface record by record, as Find did: one lock and one
// whole decode per record.
void BM_ReadEveryRecord(benchmark::State& state) {
    const tavr::TitleDatabase db(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    for (auto _ : state) {
        std::vector<tavr::DiscTexts> records;
        for (std::int32_t r = 2;; ++r) {
            const std::optional<tavr::DiscRecord> record = db.ReadRecord(r);
            if (!record) break;
            records.push_back(TextsOf(*record, r));
        }
        benchmark::DoNotOptimize(records.data());
        Expect(records.size() == kDiscs, state);
    }
}

BENCHMARK(BM_ReadDiscTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryRecord)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_FindDisc, Miss, kMissingLength, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainReadRecord, Miss, kMissingLength, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainRawRead, Miss, kMissingLength, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindDisc, LastRecord, LengthOf(kLastRecord), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainReadRecord, LastRecord, LengthOf(kLastRecord), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainRawRead, LastRecord, LengthOf(kLastRecord), true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
