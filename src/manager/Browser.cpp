/*
 * Opens a title database for one manager browser, checks its records, and keeps a sorted entry
 * list, a row index by record number and the change token the list was read under. Open,
 * ReloadDatabase and ReloadIfChanged all go through SetEntries, which renews those three together,
 * while Close empties them. The list is replaced by a new shared vector, never changed in place,
 * so a snapshot held elsewhere keeps what it had. OtherProgramLocking scans the system lock table
 * for another process holding a lock on the file's device and inode.
 */
#include "manager/Browser.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/PosixFile.h"
#include "manager/Rules.h"

namespace tavr::manager {

namespace {

// Lowercases each byte on its own, so the case-blind key compares byte by byte.
std::string Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::unique_ptr<TitleDatabase> OpenFile(const std::filesystem::path& file, bool& readOnly) {
    try {
        readOnly = false;
        // Read-write is tried first; on DatabaseError an existing file is opened read-only
        // instead, and that open may throw in turn.
        return std::make_unique<TitleDatabase>(file, TitleDatabase::Access::ReadWrite);
    } catch (const DatabaseError&) {
        // A file the user may only read is still worth browsing and exporting from.
        std::error_code ec;
        // A missing file, or one whose existence cannot be checked, rethrows the first error.
        if (!std::filesystem::exists(file, ec)) throw;
        auto db = std::make_unique<TitleDatabase>(file, TitleDatabase::Access::ReadOnly);
        readOnly = true;
        return db;
    }
}

}  // namespace

void SortEntries(std::vector<Browser::Entry>& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries)
        keys.push_back(Folded(entry.text));
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Indexes are sorted so each folded key is built once; ties fall to the exact text, then the
    // record number. For example, "ABC" and "abc" fold equal, and "ABC" sorts first because
    // uppercase bytes are smaller.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
        if (const int c = entries[a].text.compare(entries[b].text); c != 0) return c < 0;
        return entries[a].recordNo < entries[b].recordNo;
    });
    std::vector<Browser::Entry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

Browser::OpenResult Browser::Open(const std::filesystem::path& file) {
    bool readOnly = false;
    auto db = OpenFile(file, readOnly);
    // One pass under one lock: the checks, the list and the token describe one state of the
    // file.
    auto list = db->ReadSummaries();
    const bool valid = (!list.first || ValidFirstRecord(*list.first)) &&
                       std::all_of(list.discs.begin(), list.discs.end(),
                                   [](const DiscSummary& disc) { return ValidDiscRecord(disc); });
    // A failed check also drops any database opened before; on success the old one is replaced.
    if (!valid) {
        Close();
        return OpenResult::kNotValid;
    }
    db_ = std::move(db);
    readOnly_ = readOnly;
    path_ = std::filesystem::absolute(file).lexically_normal();
    SetEntries(std::move(list.discs), list.token);
    return OpenResult::kOpened;
}

void Browser::ReloadDatabase() {
    if (!db_) return;
    auto list = db_->ReadSummaries();
    SetEntries(std::move(list.discs), list.token);
}

void Browser::Close() {
    db_.reset();
    path_.clear();
    token_ = {};
    readOnly_ = false;
    entries_ = std::make_shared<std::vector<Entry>>();
    rowOfRecord_.clear();
}

void Browser::SetEntries(std::vector<DiscSummary> discs, const ChangeToken& token) {
    std::vector<Entry> entries;
    entries.reserve(discs.size());
    for (const DiscSummary& disc : discs)
        entries.push_back({EntryText(disc.CDTitle, disc.CDArtist, disc.CDType), disc.recordNo,
                           disc.DiscLength, disc.PlayCount});
    SortEntries(entries);
    token_ = token;
    // Record numbers start at 2, hence the two spare slots; a larger number grows the table. For
    // example, three entries numbered 2, 3 and 9 give five slots, then ten, and unlisted slots
    // stay -1.
    rowOfRecord_.assign(entries.size() + 2, -1);
    for (std::size_t row = 0; row < entries.size(); ++row) {
        const auto n = static_cast<std::size_t>(entries[row].recordNo);
        if (n >= rowOfRecord_.size()) rowOfRecord_.resize(n + 1, -1);
        rowOfRecord_[n] = static_cast<int>(row);
    }
    // A fresh vector, so a snapshot taken earlier keeps the old rows.
    entries_ = std::make_shared<const std::vector<Entry>>(std::move(entries));
}

int Browser::RowOfRecord(std::int32_t recordNo) const {
    if (recordNo < 0 || static_cast<std::size_t>(recordNo) >= rowOfRecord_.size()) return -1;
    return rowOfRecord_[static_cast<std::size_t>(recordNo)];
}

bool Browser::ReloadIfChanged() {
    // With no database open, nothing counts as changed.
    if (!db_ || !db_->ChangedSince(token_)) return false;
    ReloadDatabase();
    return true;
}

bool Browser::IsFile(const std::filesystem::path& file) const {
    if (!db_) return false;
    struct stat mine {
    }, theirs{};
    // If either path cannot be statted, the two are taken as different files.
    if (::stat(path_.c_str(), &mine) != 0 || ::stat(file.c_str(), &theirs) != 0) return false;
    return SameFile(mine, theirs);
}

std::optional<long> OtherProgramLocking(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    std::ifstream locks("/proc/locks");
    std::string line;
    const long self = ::getpid();
    // An unreadable lock table yields no lines, so the result is none.
    while (std::getline(locks, line)) {
        // "2: FLOCK  ADVISORY  WRITE 20004 fe:00:10953058 0 EOF"; a waiter's line has "->"
        // after the number and holds nothing yet.
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->") continue;
        if (!(fields >> mode >> access >> pid >> device)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        // This process's own locks are skipped; the device field gives major and minor in hex and
        // the inode in decimal.
        if (pid != self && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) &&
            inode == st.st_ino)
            return pid;
    }
    return std::nullopt;
}

}  // namespace tavr::manager
