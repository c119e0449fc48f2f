// The title database file: fixed-length disc records addressed by record number from 1,
// record 1 reserved. Nothing is cached; every operation reads the file again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

#include "titledb/DiscRecord.h"

namespace tavr {

// Carries a message that can be shown to the user as it stands.
class DatabaseError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

// Another program may have the same file open. Every operation takes an advisory lock on the
// file (shared to read, exclusive to write) and first checks that the path still names the
// file it holds open; when a rewrite has renamed a new file into place, it opens that one.
class TitleDatabase {  // OpenDatabase = the constructor (creates the file)
  public:
    enum class Access { ReadWrite, ReadOnly };

    // ReadWrite creates a missing file. ReadOnly never creates or writes anything: a missing
    // file throws, and WriteDisc and RemoveDisc throw.
    explicit TitleDatabase(std::filesystem::path file);  // throws DatabaseError
    TitleDatabase(std::filesystem::path file, Access access);
    ~TitleDatabase();
    TitleDatabase(TitleDatabase&&) noexcept;
    TitleDatabase& operator=(TitleDatabase&&) noexcept;
    TitleDatabase(const TitleDatabase&) = delete;
    TitleDatabase& operator=(const TitleDatabase&) = delete;

    std::optional<DiscRecord> ReadRecord(std::int32_t n) const;  // nullopt past the end

    struct FindResult {
        bool found;
        std::int32_t recordNo;
        DiscRecord record;
    };
    FindResult FindDisc(std::int32_t length) const;  // on miss recordNo = append position

    // Skips DiscLength <= 0; throws DatabaseError (also for record numbers below 2).
    void WriteDisc(const DiscRecord& record, std::int32_t recordNo);
    // Appends every disc with DiscLength > 0 after the last record, in one step: all of them
    // are written or, on failure (DatabaseError), none.
    void AppendDiscs(std::span<const DiscRecord> discs);
    // Atomic rewrite; throws DatabaseError and leaves the file unchanged on failure.
    void RemoveDisc(std::int32_t length);
    std::int32_t RecordCount() const;  // complete records, record 1 included
    const std::filesystem::path& Path() const;

  private:
    class OpenFile;  // the descriptor and its lock
    std::filesystem::path path_;
    Access access_ = Access::ReadWrite;
    mutable std::unique_ptr<OpenFile> file_;
};

}  // namespace tavr
