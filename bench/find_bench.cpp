// The Find dialog's search over 100,000 discs with titles and 12 tracks each, from Enter to the
// sorted list of lines: the bulk read of every key and text in one pass, sorted once, beside
// the plain way of reading every record with ReadRecord and placing each line as it is found.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/FindSearch.h"
#include "titledb/TitleDatabase.h"

namespace {

constexpr std::int32_t kDiscs = 100000;

const char* const kWords[] = {"Love", "Night", "Blue", "River", "Summer", "Heart", "Rain",
                              "Fire", "Dance", "Moon", "Road",  "Light",  "Gold",  "Song"};

std::string Words(std::uint32_t seed, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (!text.empty()) text += ' ';
        text += kWords[(seed >> 16) % std::size(kWords)];
    }
    return text;
}

// Builds the database once per run and removes it at exit.
class BenchDatabase {
  public:
    BenchDatabase()
        : path_(std::filesystem::temp_directory_path() /
                ("tavr_find_bench_" + std::to_string(::getpid()) + ".DAT")) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        const std::vector<char> zero(tavr::kRecordLength, 0);
        out.write(zero.data(), static_cast<std::streamsize>(zero.size()));
        tavr::DiscRecord disc;
        disc.TrackCount = 12;
        for (std::int32_t r = 2; r <= kDiscs + 1; ++r) {
            const auto seed = static_cast<std::uint32_t>(r);
            disc.DiscLength = 2000000 + r;
            disc.CDTitle = Words(seed, 3) + " " + std::to_string(r);
            disc.CDArtist = Words(seed * 7, 2);
            disc.CDType = r % 5 == 0 ? -1 : 0;
            for (int k = 1; k <= 12; ++k) {
                disc.SetTrackTitle(k, Words(seed * 31 + static_cast<std::uint32_t>(k), 3));
                disc.SetTrackArtist(k, Words(seed * 17 + static_cast<std::uint32_t>(k), 2));
            }
            const auto bytes = tavr::EncodeRecord(disc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        if (!out) throw std::runtime_error("cannot write " + path_.string());
    }
    ~BenchDatabase() { std::filesystem::remove(path_); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

const BenchDatabase& Database() {
    static const BenchDatabase database;
    return database;
}

// Two words of track titles: about one disc in eight holds them, a long list to sort.
const std::string kSearch = "gold song";

void BM_FindBulkRead(benchmark::State& state) {
    const tavr::TitleDatabase database(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    std::size_t lines = 0;
    for (auto _ : state) {
        const tavr::FindResults results = tavr::FindDiscs(database, kSearch);
        lines = results.discs.size();
        benchmark::DoNotOptimize(results.discs.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindBulkRead)->Unit(benchmark::kMillisecond);

// The bulk read alone, to tell the file's share from the search's.
void BM_BulkReadAlone(benchmark::State& state) {
    const tavr::TitleDatabase database(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    for (auto _ : state) {
        const auto list = database.ReadDiscTexts();
        benchmark::DoNotOptimize(list.discs.data());
    }
}
BENCHMARK(BM_BulkReadAlone)->Unit(benchmark::kMillisecond);

// The plain way: every record by number with ReadRecord, each line placed into the sorted list
// as it is found.
void BM_FindReadRecordEach(benchmark::State& state) {
    const tavr::TitleDatabase database(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    const std::string search = tavr::UpperText(kSearch);
    std::size_t lines = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, tavr::FoundDisc>> list;
        for (std::int32_t n = 2;; ++n) {
            const auto record = database.ReadRecord(n);
            if (!record) break;
            tavr::DiscTexts texts;
            texts.recordNo = n;
            texts.DiscLength = record->DiscLength;
            texts.TrackCount = record->TrackCount;
            texts.CDType = record->CDType;
            texts.CDTitle = record->CDTitle;
            texts.CDArtist = record->CDArtist;
            const int tracks = record->SafeTrackCount();
            texts.TrackTitles.assign(record->TrackTitles.begin(),
                                     record->TrackTitles.begin() + tracks);
            texts.TrackArtists.assign(record->TrackArtists.begin(),
                                      record->TrackArtists.begin() + tracks);
            if (auto found = tavr::MatchDisc(texts, search)) {
                std::string key = tavr::UpperText(found->line);
                const auto at = std::upper_bound(
                    list.begin(), list.end(), key,
                    [](const std::string& k, const auto& entry) { return k < entry.first; });
                list.insert(at, {std::move(key), std::move(*found)});
            }
        }
        lines = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindReadRecordEach)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
