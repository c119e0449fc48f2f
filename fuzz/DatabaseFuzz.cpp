// A whole database file, of any bytes, through the database's readers and writers. Decoding a
// record (82 texts) is most of what a run costs, so each record is decoded once for the
// readers' checks, and what the writers leave is compared as bytes.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "FuzzSupport.h"
#include "titledb/TitleDatabase.h"

using namespace tavr;

namespace {

using Bytes = std::string;

std::span<const std::uint8_t, kRecordLength> RecordAt(const Bytes& file, std::size_t index) {
    return std::span<const std::uint8_t, kRecordLength>(
        reinterpret_cast<const std::uint8_t*>(file.data()) + index * kRecordLength, kRecordLength);
}

Bytes RecordBytes(const Bytes& file, std::size_t index) {
    return file.substr(index * kRecordLength, kRecordLength);
}

std::int32_t KeyAt(const Bytes& file, std::size_t index) {
    return DecodeDiscLength(RecordAt(file, index));
}

// The record FindDisc must find: the first from record 2 on that holds the key. A length of 0
// or less marks an empty slot, which is no disc.
std::optional<std::int32_t> FirstWithKey(const Bytes& file, std::int32_t key) {
    if (key <= 0) return std::nullopt;
    for (std::size_t i = 1; i < file.size() / kRecordLength; ++i)
        if (KeyAt(file, i) == key) return static_cast<std::int32_t>(i + 1);
    return std::nullopt;
}

// Returns the records as the file holds them.
std::vector<DiscRecord> CheckReaders(const TitleDatabase& db, const Bytes& file) {
    const auto count = static_cast<std::int32_t>(file.size() / kRecordLength);
    std::vector<DiscRecord> records;
    const std::int64_t piece = db.VisitRecords([&](std::int32_t n, const DiscRecord& record) {
        FUZZ_CHECK(n == static_cast<std::int32_t>(records.size()) + 1);
        FUZZ_CHECK(record.DiscLength == KeyAt(file, records.size()));
        records.push_back(record);
    });
    FUZZ_CHECK(static_cast<std::int32_t>(records.size()) == count);
    FUZZ_CHECK(piece == static_cast<std::int64_t>(file.size() % kRecordLength));
    FUZZ_CHECK(db.RecordCount() == count);

    // Record by number: the first, the first disc and the last; none past the end.
    for (const std::int32_t n : {1, 2, count}) {
        if (n < 1 || n > count) continue;
        const auto record = db.ReadRecord(n);
        FUZZ_CHECK(record && *record == records[static_cast<std::size_t>(n - 1)]);
    }
    FUZZ_CHECK(!db.ReadRecord(count + 1));

    const auto list = db.ReadDiscTexts();
    FUZZ_CHECK(list.discs.size() == static_cast<std::size_t>(count > 1 ? count - 1 : 0));
    FUZZ_CHECK(!db.ChangedSince(list.token));
    for (std::size_t i = 0; i < list.discs.size(); ++i) {
        const DiscTexts& texts = list.discs[i];
        const DiscRecord& record = records[i + 1];
        FUZZ_CHECK(texts.recordNo == static_cast<std::int32_t>(i + 2));
        FUZZ_CHECK(texts.DiscLength == record.DiscLength);
        FUZZ_CHECK(texts.TrackCount == record.TrackCount);
    }

    for (const DiscRecord& record : records) {
        const auto found = db.FindDisc(record.DiscLength);
        const auto expected = FirstWithKey(file, record.DiscLength);
        FUZZ_CHECK(found.found == expected.has_value());
        if (!expected) FUZZ_CHECK(found.recordNo == std::max(count + 1, 2));
        if (expected) {
            FUZZ_CHECK(found.recordNo == *expected);
            FUZZ_CHECK(found.record == records[static_cast<std::size_t>(*expected - 1)]);
        }
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::ScratchDir() / "FUZZ.DAT";
    const Bytes input(fuzz::TextOf(data, size));
    fuzz::WriteWholeFile(path, input);
    try {
        const TitleDatabase readOnly(path, TitleDatabase::Access::ReadOnly);
        const std::vector<DiscRecord> records = CheckReaders(readOnly, input);

        // The discs of the file loaded back into it replace themselves in place: the first
        // record of each key takes the last record of that key, every other record stays.
        TitleDatabase db(path);
        const std::size_t count = input.size() / kRecordLength;
        std::vector<DiscRecord> discs;
        std::unordered_map<std::int32_t, std::size_t> lastOfKey;  // key -> record index
        for (std::size_t i = 1; i < count; ++i) {
            const std::int32_t key = KeyAt(input, i);
            if (key <= 0) continue;
            discs.push_back(records[i]);
            lastOfKey[key] = i;
        }
        Bytes file = input;
        const bool database =
            input.size() % kRecordLength == 0 && (count == 0 || KeyAt(input, 0) == 0);
        if (!database && !discs.empty()) {
            // What is no title database is never loaded into, and stays as it was.
            bool refused = false;
            try {
                db.LoadDiscs(discs, true);
            } catch (const DatabaseError&) {
                refused = true;
            }
            FUZZ_CHECK(refused);
            FUZZ_CHECK(fuzz::ReadWholeFile(path) == input);
        } else {
            const auto result = db.LoadDiscs(discs, true);
            FUZZ_CHECK(result.written);
            for (std::size_t i = 0; i < discs.size(); ++i)
                FUZZ_CHECK(result.existing[i] == FirstWithKey(input, discs[i].DiscLength));
            for (const auto& [key, last] : lastOfKey) {
                const auto first = static_cast<std::size_t>(*FirstWithKey(input, key) - 1);
                file.replace(first * kRecordLength, kRecordLength, RecordBytes(input, last));
            }
            FUZZ_CHECK(fuzz::ReadWholeFile(path) == file);
        }

        // A removal takes every record of the key and every empty slot, and keeps the rest
        // in order, byte for byte; a trailing piece is no record and goes too.
        if (discs.empty()) return 0;
        const std::int32_t key = discs.front().DiscLength;
        std::int32_t holding = 0;
        Bytes kept = RecordBytes(file, 0);
        for (std::size_t i = 1; i < count; ++i) {
            const std::int32_t k = KeyAt(file, i);
            holding += k == key;
            if (k > 0 && k != key) kept += RecordBytes(file, i);
        }
        FUZZ_CHECK(db.RemoveDisc(key) == holding);
        FUZZ_CHECK(fuzz::ReadWholeFile(path) == kept);
        FUZZ_CHECK(!db.FindDisc(key).found);
    } catch (const DatabaseError&) {
        // A file the database cannot take is refused with a message; that is the answer.
    }
    return 0;
}
