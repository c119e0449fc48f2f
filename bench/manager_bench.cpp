// The database manager's actions on two databases of 100,000 discs each (half of them in
// both), each beside the plain way: record-by-record reads, a whole-file search of the other
// database per entry, a search of the selection per record, and a delete-then-rename.
// Opening and Reorder also run beside the manager's earlier way, which decoded every record
// whole (all 80 track texts) in one pass to list it or to read its play count.
// The plain ways that take hours at this size (Select Unique, Copy) run on a sample of
// entries and report the time per entry in their counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manager/Actions.h"

namespace {

using namespace tavr;
using namespace tavr::manager;

constexpr std::int32_t kDiscs = 100000;
constexpr std::int32_t kShared = kDiscs / 2;
constexpr std::int32_t kMoved = 10000;  // discs copied or deleted

const std::filesystem::path& Dir() {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zuldo_bench_" + std::to_string(::getpid()));
    return dir;
}

// Left holds keys 1..100000, right 50001..150000; titles are not in key order.
void WriteDatabase(const std::filesystem::path& path, std::int32_t firstKey) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<char> zero(kRecordLength, 0);
    out.write(zero.data(), zero.size());
    DiscRecord disc;
    disc.TrackCount = 12;
    disc.CDArtist = "An artist";
    for (int k = 1; k <= 12; ++k)
        disc.SetTrackTitle(k, "Track " + std::to_string(k));
    for (std::int32_t i = 0; i < kDiscs; ++i) {
        disc.DiscLength = firstKey + i;
        disc.CDTitle = "Disc " + std::to_string((disc.DiscLength * 7919) % 1000003);
        disc.SetPlayCount(disc.DiscLength % 97);
        const auto bytes = EncodeRecord(disc);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

struct Files {
    Files() {
        std::filesystem::create_directories(Dir());
        WriteDatabase(Left(), 1);
        WriteDatabase(Right(), 1 + kShared);
    }
    ~Files() { std::filesystem::remove_all(Dir()); }
    static std::filesystem::path Left() { return Dir() / "left.dat"; }
    static std::filesystem::path Right() { return Dir() / "right.dat"; }
    // A fresh copy to change, so every run starts from the same file.
    static std::filesystem::path Scratch(const std::filesystem::path& from) {
        const auto scratch = Dir() / ("scratch_" + from.filename().string());
        std::filesystem::copy_file(from, scratch,
                                   std::filesystem::copy_options::overwrite_existing);
        return scratch;
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

class YesToAll : public Questions {
    Answer Ask(QuestionMode, const std::string&) override { return Answer::kYesToAll; }
};

// The first `count` entries that the other database lacks (or has, with shared).
Selection Pick(const Browser& browser, const Browser& other, std::size_t count, bool shared) {
    Selection unique = SelectUnique(browser, other);
    Selection picked(browser.Count());
    for (std::size_t row = 0; row < browser.Count() && count > 0; ++row)
        if (unique[row] != shared) {
            picked[row] = true;
            --count;
        }
    return picked;
}

// ---- The plain ways.

bool KeyExists(const TitleDatabase& db, std::int32_t length) {
    for (std::int32_t n = 2;; ++n) {
        const auto record = db.ReadRecord(n);
        if (!record) return false;
        if (record->DiscLength == length && length > 0) return true;
    }
}

std::vector<Browser::Entry> PlainList(const TitleDatabase& db) {
    std::vector<Browser::Entry> entries;
    bool valid = ValidFirstRecord(*db.ReadRecord(1));
    for (std::int32_t n = 2;; ++n) {
        const auto record = db.ReadRecord(n);
        if (!record) break;
        valid = valid && ValidDiscRecord(*record);
        entries.push_back(
            {EntryText(record->CDTitle, record->CDArtist, record->CDType), n, record->DiscLength});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.text < b.text; });
    benchmark::DoNotOptimize(valid);
    return entries;
}

// Record 1 and then the given records, read one by one into a temporary file that replaces
// the database after the database was deleted.
void PlainRewrite(const std::filesystem::path& path, const std::vector<std::int32_t>& order) {
    const auto temp = path.parent_path() / "DATA~001.TMP";
    {
        const TitleDatabase db(path);
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const auto write = [&](std::int32_t n) {
            const auto bytes = EncodeRecord(*db.ReadRecord(n));
            out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        };
        write(1);
        for (std::int32_t n : order)
            write(n);
    }
    std::filesystem::remove(path);
    std::filesystem::rename(temp, path);
}

// ---- The earlier way: every record decoded whole.

// Checks and lists every record as the browser did, reading the token before and after.
std::vector<Browser::Entry> FullDecodeList(const TitleDatabase& db) {
    for (;;) {
        const ChangeToken before = db.Token();
        bool valid = true;
        std::vector<Browser::Entry> entries;
        db.VisitRecords([&](std::int32_t n, const DiscRecord& record) {
            if (n == 1) {
                valid = valid && ValidFirstRecord(record);
                return;
            }
            valid = valid && ValidDiscRecord(record);
            entries.push_back({EntryText(record.CDTitle, record.CDArtist, record.CDType), n,
                               record.DiscLength, record.PlayCount()});
        });
        if (!(db.Token() == before)) continue;
        benchmark::DoNotOptimize(valid);
        SortEntries(entries);
        return entries;
    }
}

// ---- Open and list.

void BM_OpenAndList(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        Browser browser;
        browser.Open(Files::Left());
        benchmark::DoNotOptimize(browser.Count());
    }
}
BENCHMARK(BM_OpenAndList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenAndList_Plain(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        const TitleDatabase db(Files::Left());
        benchmark::DoNotOptimize(PlainList(db).size());
    }
}
BENCHMARK(BM_OpenAndList_Plain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenAndList_FullDecode(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        const TitleDatabase db(Files::Left());
        benchmark::DoNotOptimize(FullDecodeList(db).size());
    }
}
BENCHMARK(BM_OpenAndList_FullDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Select Unique.

void BM_SelectUnique(benchmark::State& state) {
    TheFiles();
    Browser left, right;
    left.Open(Files::Left());
    right.Open(Files::Right());
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectUnique(left, right));
    state.counters["entries"] = static_cast<double>(left.Count());
}
BENCHMARK(BM_SelectUnique)->Unit(benchmark::kMillisecond)->Iterations(5);

// The plain way reads each entry's record and searches the other file for its key: a miss
// reads all 100,000 records of the other file. Run on 20 entries (10 misses, 10 hits).
void BM_SelectUnique_Plain_PerEntry(benchmark::State& state) {
    TheFiles();
    Browser left, right;
    left.Open(Files::Left());
    right.Open(Files::Right());
    const Selection misses = Pick(left, right, 10, false), hits = Pick(left, right, 10, true);
    for (auto _ : state) {
        for (std::size_t row = 0; row < left.Count(); ++row) {
            if (!misses[row] && !hits[row]) continue;
            const auto record = left.Database().ReadRecord(left.Entries()[row].recordNo);
            benchmark::DoNotOptimize(KeyExists(right.Database(), record->DiscLength));
        }
    }
    state.counters["s_per_entry"] = benchmark::Counter(
        20.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SelectUnique_Plain_PerEntry)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Copy 10,000 discs (the left's own, so they are appended).

void BM_Copy10000(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        Browser left, right;
        left.Open(Files::Left());
        right.Open(Files::Scratch(Files::Right()));
        const Selection selection = Pick(left, right, kMoved, false);
        YesToAll answers;
        state.ResumeTiming();
        benchmark::DoNotOptimize(Copy(left, right, selection, answers).written);
    }
}
BENCHMARK(BM_Copy10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The plain way runs two whole-file searches of the destination per disc (is it there?
// where does it go?) and writes it: run on 10 discs.
void BM_Copy_Plain_PerDisc(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        Browser left, right;
        left.Open(Files::Left());
        right.Open(Files::Scratch(Files::Right()));
        const Selection selection = Pick(left, right, 10, false);
        state.ResumeTiming();
        for (std::size_t row = 0; row < left.Count(); ++row) {
            if (!selection[row]) continue;
            const auto record = left.Database().ReadRecord(left.Entries()[row].recordNo);
            benchmark::DoNotOptimize(KeyExists(right.Database(), record->DiscLength));
            const auto found = right.Database().FindDisc(record->DiscLength);
            right.Database().WriteDisc(*record, found.recordNo);
        }
    }
    state.counters["s_per_disc"] = benchmark::Counter(
        10.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Copy_Plain_PerDisc)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Delete 10,000 discs.

void BM_Delete10000(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        Browser left, right;
        left.Open(Files::Scratch(Files::Left()));
        right.Open(Files::Right());
        const Selection selection = Pick(left, right, kMoved, false);
        YesToAll answers;
        state.ResumeTiming();
        benchmark::DoNotOptimize(Delete(left, selection, answers).deleted);
    }
}
BENCHMARK(BM_Delete10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Every record is compared with every selected entry's record number.
void BM_Delete10000_Plain(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        Browser left, right;
        const auto path = Files::Scratch(Files::Left());
        left.Open(path);
        right.Open(Files::Right());
        const Selection selection = Pick(left, right, kMoved, false);
        std::vector<std::int32_t> selected;
        for (std::size_t row = 0; row < left.Count(); ++row)
            if (selection[row]) selected.push_back(left.Entries()[row].recordNo);
        const std::int32_t records = left.Database().RecordCount();
        state.ResumeTiming();
        std::vector<std::int32_t> kept;
        for (std::int32_t n = 2; n <= records; ++n) {
            bool chosen = false;
            for (std::int32_t s : selected)
                chosen = chosen || s == n;
            if (!chosen) kept.push_back(n);
        }
        PlainRewrite(path, kept);
    }
}
BENCHMARK(BM_Delete10000_Plain)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- Reorder.

void BM_Reorder(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        Browser left;
        left.Open(Files::Scratch(Files::Left()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(Reorder(left));
    }
}
BENCHMARK(BM_Reorder)->Unit(benchmark::kMillisecond)->Iterations(2);

// The play counts read by decoding every record whole, the same atomic rewrite, and the list
// read again with every record's texts.
void BM_Reorder_FullDecode(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        Browser left;
        left.Open(Files::Scratch(Files::Left()));
        state.ResumeTiming();
        struct Counted {
            TitleDatabase::KeptRecord record;
            std::int32_t playCount;
        };
        std::vector<Counted> records;
        left.Database().VisitRecords([&](std::int32_t n, const DiscRecord& record) {
            if (n >= 2) records.push_back({{n, record.DiscLength}, record.PlayCount()});
        });
        std::stable_sort(records.begin(), records.end(), [](const Counted& a, const Counted& b) {
            return a.playCount > b.playCount;
        });
        std::vector<TitleDatabase::KeptRecord> kept;
        for (const Counted& counted : records)
            kept.push_back(counted.record);
        left.Database().RewriteKeeping(kept, left.Token());
        const auto list = left.Database().ReadDiscTexts();
        std::vector<Browser::Entry> entries;
        for (const DiscTexts& disc : list.discs)
            entries.push_back({EntryText(disc.CDTitle, disc.CDArtist, disc.CDType), disc.recordNo,
                               disc.DiscLength});
        SortEntries(entries);
        benchmark::DoNotOptimize(entries.size());
    }
}
BENCHMARK(BM_Reorder_FullDecode)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Reorder_Plain(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        const auto path = Files::Scratch(Files::Left());
        state.ResumeTiming();
        std::vector<std::pair<std::int32_t, std::int32_t>> counts;  // record, play count
        {
            const TitleDatabase db(path);
            for (std::int32_t n = 2;; ++n) {
                const auto record = db.ReadRecord(n);
                if (!record) break;
                counts.emplace_back(n, record->PlayCount());
            }
        }
        std::stable_sort(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::int32_t> order;
        for (const auto& [n, count] : counts)
            order.push_back(n);
        PlainRewrite(path, order);
    }
}
BENCHMARK(BM_Reorder_Plain)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
