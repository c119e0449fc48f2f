// The Find dialog's search over 100,000 discs with titles and 12 tracks each, from Enter to the
// sorted list of lines: one pass through the file comparing texts as it holds them, sorted
// once, beside the plain way of reading every record with ReadRecord and placing each line as
// it is found.
#include <benchmark/benchmark.h>
#include <QApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchDatabase.h"
#include "common/Text.h"
#include "editor/FindDialog.h"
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

const tavr::bench::BenchDatabase& Database() {
    static const tavr::bench::BenchDatabase database(
        "tavr_find_bench", kDiscs, [](tavr::DiscRecord& disc, std::int32_t r) {
            const auto seed = static_cast<std::uint32_t>(r);
            disc.DiscLength = 2000000 + r;
            disc.TrackCount = 12;
            disc.CDTitle = Words(seed, 3) + " " + std::to_string(r);
            disc.CDArtist = Words(seed * 7, 2);
            disc.CDType = r % 5 == 0 ? -1 : 0;
            for (int k = 1; k <= 12; ++k) {
                disc.SetTrackTitle(k, Words(seed * 31 + static_cast<std::uint32_t>(k), 3));
                disc.SetTrackArtist(k, Words(seed * 17 + static_cast<std::uint32_t>(k), 2));
            }
        });
    return database;
}

// Two words of track titles: about one disc in eight holds them, a long list to sort.
const std::string kSearch = "gold song";

void BM_FindOnePass(benchmark::State& state) {
    const tavr::TitleDatabase database(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    std::size_t lines = 0;
    for (auto _ : state) {
        const tavr::FindResults results = tavr::FindDiscs(database, kSearch);
        lines = results.discs.size();
        benchmark::DoNotOptimize(results.discs.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindOnePass)->Unit(benchmark::kMillisecond);

// The pass through the file alone, to tell the file's share from the search's.
void BM_ScanAlone(benchmark::State& state) {
    const tavr::TitleDatabase database(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    for (auto _ : state) {
        std::int64_t keys = 0;
        database.ScanDiscs(
            [&](const tavr::RecordView& disc, std::int32_t) { keys += disc.DiscLength(); });
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_ScanAlone)->Unit(benchmark::kMillisecond);

// The plain way: every record by number with ReadRecord, each text upper-cased and searched
// as the record decoded it, each line placed into the sorted list as it is found.
bool Holds(const std::string& text, const std::string& upperSearch) {
    std::string field = text;
    field.resize(std::max<std::size_t>(field.size(), tavr::kTextLength), ' ');
    return tavr::UpperText(field).find(upperSearch) != std::string::npos;
}

void BM_FindReadRecordEach(benchmark::State& state) {
    const tavr::TitleDatabase database(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    const std::string search = tavr::UpperText(kSearch);
    std::size_t lines = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, tavr::FoundDisc>> list;
        for (std::int32_t n = 2;; ++n) {
            const auto record = database.ReadRecord(n);
            if (!record) break;
            const std::string title = tavr::TrimText(record->CDTitle);
            if (title.empty()) continue;
            const bool album = record->CDType == 0;
            const bool compiled = record->CDType == -1;
            bool match =
                Holds(record->CDTitle, search) || (album && Holds(record->CDArtist, search));
            std::string note;
            for (int t = 1; t <= record->SafeTrackCount(); ++t) {
                if (!Holds(record->TrackTitle(t), search) &&
                    !(compiled && Holds(record->TrackArtist(t), search)))
                    continue;
                note += note.empty() ? " [track(s) " : ", ";
                note += tavr::TwoDigits(t);
                match = true;
            }
            if (!match) continue;
            tavr::FoundDisc found;
            found.line = title;
            const std::string artist = tavr::TrimText(record->CDArtist);
            if (album && !artist.empty()) found.line += " (" + artist + ")";
            if (!note.empty()) found.line += note + "]";
            found.recordNo = n;
            found.DiscLength = record->DiscLength;
            std::string key = tavr::UpperText(found.line);
            const auto at = std::upper_bound(
                list.begin(), list.end(), key,
                [](const std::string& k, const auto& entry) { return k < entry.first; });
            list.insert(at, {std::move(key), std::move(found)});
        }
        lines = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindReadRecordEach)->Unit(benchmark::kMillisecond);

// From Enter in the dialog's search box to the list filled and painted.
void BM_FindDialogEnterToList(benchmark::State& state) {
    const tavr::TitleDatabase database(Database().Path(), tavr::TitleDatabase::Access::ReadOnly);
    tavr::FindDialog dialog(database);
    dialog.show();
    dialog.Search()->setText(QString::fromStdString(kSearch));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        emit dialog.Search()->returnPressed();
        dialog.CDList()->viewport()->repaint();
    }
    state.counters["lines"] = dialog.CDList()->count();
}
BENCHMARK(BM_FindDialogEnterToList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The dialog needs no screen to be measured.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
