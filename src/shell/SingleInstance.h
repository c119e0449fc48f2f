// Only one player runs per user: the first holds an exclusive lock on a file in the runtime
// directory. The kernel drops the lock when the process dies, so a crash leaves no stale state.
#pragma once

#include <filesystem>

namespace tavr {

class SingleInstance {
  public:
    explicit SingleInstance(const std::filesystem::path& lockFile);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock (or the lock file cannot be opened at all,
    // which is treated as "running" so a broken runtime directory never gives two players).
    bool IsFirst() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace tavr
