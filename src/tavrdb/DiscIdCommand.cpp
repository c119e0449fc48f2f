#include "tavrdb/DiscIdCommand.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

#include "disc/DiscDrive.h"
#include "disc/DiscId.h"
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
        if (source.starts_with("/dev/"))
            drive = std::make_unique<disc::PhysicalDrive>(source);
        else
            drive = std::make_unique<disc::ImageDrive>(source);
    } catch (const std::exception& e) {
        err << "tavrdb: " << source << ": " << e.what() << '\n';
        return kExitNotFound;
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
