// One browser of the manager: a database file, the list of its records sorted by entry text,
// and the moment (change token) that list was read at. Selections are bitsets over the rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "titledb/TitleDatabase.h"

namespace tavr::manager {

// One bit per list row.
using Selection = std::vector<bool>;

class Browser {
  public:
    struct Entry {
        std::string text;
        std::int32_t recordNo = 0;
        std::int32_t discLength = 0;
        std::int32_t playCount = 0;  // as read with the list, for Reorder
    };

    enum class OpenResult { kOpened, kNotValid };
    // Opens and checks a database (a missing file is created, a read-only one is opened for
    // reading). kNotValid leaves the browser empty; a file that cannot be opened throws
    // DatabaseError and leaves the browser as it was.
    OpenResult Open(const std::filesystem::path& file);
    // Reads the list again without checks (after a change, or when the file changed).
    void ReloadDatabase();
    void Close();

    bool Loaded() const { return db_ != nullptr; }
    // Opened for reading only (the user may not write the file): nothing can be changed in it.
    bool ReadOnly() const { return readOnly_; }
    const std::filesystem::path& Path() const { return path_; }
    const std::vector<Entry>& Entries() const { return *entries_; }
    // The list as it is now, kept unchanged by whoever holds it: the window paints from it
    // while a step on another thread reads the file again.
    std::shared_ptr<const std::vector<Entry>> Snapshot() const { return entries_; }
    std::size_t Count() const { return entries_->size(); }
    TitleDatabase& Database() const { return *db_; }
    const ChangeToken& Token() const { return token_; }

    // The row of each record number (2 on); -1 for none.
    int RowOfRecord(std::int32_t recordNo) const;
    // True when the file was replaced or written since the list was read; the list is then
    // read again, so the caller tells the user instead of acting on stale record numbers.
    bool ReloadIfChanged();
    // True when the path names the file this browser has open (a link or another spelling
    // of the same file included).
    bool IsFile(const std::filesystem::path& file) const;

  private:
    void SetEntries(std::vector<DiscSummary> discs, const ChangeToken& token);

    std::filesystem::path path_;
    std::unique_ptr<TitleDatabase> db_;
    ChangeToken token_;
    bool readOnly_ = false;
    std::shared_ptr<const std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
    std::vector<int> rowOfRecord_;
};

// The process id of another program that holds a lock on the file, as the system lists the
// locks it holds (/proc/locks); none when no other program holds one, or when the system does
// not say.
std::optional<long> OtherProgramLocking(const std::filesystem::path& file);

// The list's order: alphabetical without regard to letter case; equal texts keep record order.
void SortEntries(std::vector<Browser::Entry>& entries);

}  // namespace tavr::manager
