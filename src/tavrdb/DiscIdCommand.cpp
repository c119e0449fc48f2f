#include "tavrdb/DiscIdCommand.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <thread>

#include "disc/DiscDrive.h"
#include "disc/DiscId.h"
#include "disc/PhysicalDrive.h"
#include "tavrdb/Commands.h"

namespace tavr {

int PrintDiscIds(const std::string& source, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    if (!std::filesystem::exists(source, ec)) {
        err << "tavrdb: " << source << ": no such file\n";
        return kExitError;
    }
    if (std::filesystem::is_directory(source, ec)) {
        err << "tavrdb: " << source << ": a directory, not a disc\n";
        return kExitNotFound;
    }
    std::unique_ptr<disc::DiscDrive> drive;
    try {
        // A relative image path is taken from the current directory, as the shell gave it.
        drive = disc::OpenDrive(std::filesystem::absolute(source).string(), "/");
    } catch (const std::exception& e) {
        err << "tavrdb: " << source << ": " << e.what() << '\n';
        return kExitNotFound;
    }
    // A drive reads its disc on a thread of its own; a disc spinning up takes the kernel up to
    // 20 s of retries, so it is given that long and no longer.
    if (dynamic_cast<disc::PhysicalDrive*>(drive.get())) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        for (drive->Refresh(); drive->State() == disc::DriveState::kNotReady ||
                               drive->State() == disc::DriveState::kLoading;
             drive->Refresh()) {
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (drive->State() != disc::DriveState::kLoaded) {
        err << "tavrdb: " << source << ": no disc\n";
        return kExitNotFound;
    }
    std::string why;
    const auto ids = disc::ComputeDiscIds(drive->Toc(), &why);
    if (!ids) {
        err << "tavrdb: " << source << ": no disc ID: " << why << '\n';
        return kExitNotFound;
    }
    out << ids->musicBrainz << '\n' << ids->freedb << '\n';
    return 0;
}

}  // namespace tavr
