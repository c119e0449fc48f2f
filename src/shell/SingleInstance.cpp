#include "shell/SingleInstance.h"

#include <fcntl.h>

namespace tavr {

SingleInstance::SingleInstance(const std::filesystem::path& lockFile)
    : file_(UniqueFd::Open(lockFile, O_RDWR | O_CREAT, 0600)) {
    if (!file_) return;
    try {
        lock_ = FileLock::Try(file_, FileLock::Kind::kExclusive);
    } catch (const std::system_error&) {
        // Not lockable at all: treated as another player running, as the header says.
    }
}

}  // namespace tavr
