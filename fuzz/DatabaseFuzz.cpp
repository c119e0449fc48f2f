// A whole database file, of any bytes, through the database's readers and writers.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "FuzzSupport.h"
#include "titledb/TitleDatabase.h"

using namespace tavr;

namespace {

struct Snapshot {
    std::vector<DiscRecord> records;  // [0] is record 1
    std::int64_t piece = 0;
};

Snapshot Read(const TitleDatabase& db) {
    Snapshot snapshot;
    snapshot.piece = db.VisitRecords([&](std::int32_t n, const DiscRecord& record) {
        FUZZ_CHECK(n == static_cast<std::int32_t>(snapshot.records.size()) + 1);
        snapshot.records.push_back(record);
    });
    return snapshot;
}

// The record FindDisc must find: the first from record 2 on that holds the key. A length of 0
// or less marks an empty slot, which is no disc.
std::optional<std::int32_t> FirstWithKey(const Snapshot& snapshot, std::int32_t key) {
    if (key <= 0) return std::nullopt;
    for (std::size_t i = 1; i < snapshot.records.size(); ++i)
        if (snapshot.records[i].DiscLength == key) return static_cast<std::int32_t>(i + 1);
    return std::nullopt;
}

void CheckReaders(const TitleDatabase& db, std::size_t fileSize) {
    const Snapshot snapshot = Read(db);
    const auto count = static_cast<std::int32_t>(snapshot.records.size());
    FUZZ_CHECK(static_cast<std::size_t>(count) == fileSize / kRecordLength);
    FUZZ_CHECK(snapshot.piece == static_cast<std::int64_t>(fileSize % kRecordLength));
    FUZZ_CHECK(db.RecordCount() == count);

    for (std::int32_t n = 1; n <= count; ++n) {
        const auto record = db.ReadRecord(n);
        FUZZ_CHECK(record && *record == snapshot.records[n - 1]);
    }
    FUZZ_CHECK(!db.ReadRecord(count + 1));

    const auto list = db.ReadDiscTexts();
    FUZZ_CHECK(list.discs.size() == static_cast<std::size_t>(count > 1 ? count - 1 : 0));
    FUZZ_CHECK(!db.ChangedSince(list.token));
    for (std::size_t i = 0; i < list.discs.size(); ++i) {
        const DiscTexts& texts = list.discs[i];
        const DiscRecord& record = snapshot.records[i + 1];
        FUZZ_CHECK(texts.recordNo == static_cast<std::int32_t>(i + 2));
        FUZZ_CHECK(texts.DiscLength == record.DiscLength);
        FUZZ_CHECK(texts.TrackCount == record.TrackCount);
    }

    for (const DiscRecord& record : snapshot.records) {
        const auto found = db.FindDisc(record.DiscLength);
        const auto expected = FirstWithKey(snapshot, record.DiscLength);
        FUZZ_CHECK(found.found == expected.has_value());
        if (!expected) FUZZ_CHECK(found.recordNo == std::max(count + 1, 2));
        if (expected) {
            FUZZ_CHECK(found.recordNo == *expected);
            FUZZ_CHECK(found.record == snapshot.records[*expected - 1]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::ScratchDir() / "FUZZ.DAT";
    fuzz::WriteWholeFile(file, fuzz::TextOf(data, size));
    try {
        const TitleDatabase readOnly(file, TitleDatabase::Access::ReadOnly);
        CheckReaders(readOnly, size);

        // The discs of the file loaded back into it replace themselves in place.
        TitleDatabase db(file);
        Snapshot before = Read(db);
        std::vector<DiscRecord> discs;
        for (std::size_t i = 1; i < before.records.size(); ++i)
            if (before.records[i].DiscLength > 0) discs.push_back(before.records[i]);
        const auto result = db.LoadDiscs(discs, true);
        FUZZ_CHECK(result.written);
        const Snapshot after = Read(db);
        for (std::size_t i = 0; i < discs.size(); ++i) {
            FUZZ_CHECK(result.existing[i] >= 2);
            FUZZ_CHECK(result.existing[i] == FirstWithKey(before, discs[i].DiscLength));
        }
        // The first record of each key took the last disc of that key; every other record
        // stays as it was.
        std::unordered_map<std::int32_t, const DiscRecord*> lastOfKey;
        for (const DiscRecord& disc : discs)
            lastOfKey[disc.DiscLength] = &disc;
        FUZZ_CHECK(after.records.size() == before.records.size());
        for (std::size_t i = 0; i < after.records.size(); ++i) {
            const auto n = static_cast<std::int32_t>(i + 1);
            const auto key = before.records[i].DiscLength;
            const bool holder = n >= 2 && key > 0 && FirstWithKey(before, key) == n;
            FUZZ_CHECK(after.records[i] == (holder ? *lastOfKey[key] : before.records[i]));
        }

        // A removal takes every record of the key and every empty slot, and keeps the rest
        // in order, byte for byte.
        if (discs.empty()) return 0;
        const std::int32_t key = discs.front().DiscLength;
        std::int32_t holding = 0;
        std::vector<DiscRecord> kept = {after.records.front()};
        for (std::size_t i = 1; i < after.records.size(); ++i) {
            const DiscRecord& record = after.records[i];
            holding += record.DiscLength == key;
            if (record.DiscLength > 0 && record.DiscLength != key) kept.push_back(record);
        }
        FUZZ_CHECK(db.RemoveDisc(key) == holding);
        FUZZ_CHECK(Read(db).records == kept);
        FUZZ_CHECK(!db.FindDisc(key).found);
    } catch (const DatabaseError&) {
        // A file the database cannot take is refused with a message; that is the answer.
    }
    return 0;
}
