// Only one player runs per user: the first holds an exclusive lock on a file in the runtime
// directory. The kernel drops the lock when the process dies, so a crash leaves no stale state.
#pragma once

#include <filesystem>

#include "common/PosixFile.h"

namespace tavr {

class SingleInstance {
  public:
    explicit SingleInstance(const std::filesystem::path& lockFile);

    // False when another process holds the lock (or the lock file cannot be opened at all,
    // which is treated as "running" so a broken runtime directory never gives two players).
    bool IsFirst() const { return lock_.Held(); }

  private:
    UniqueFd file_;  // declared first: the lock goes before its file closes
    FileLock lock_;
};

}  // namespace tavr
