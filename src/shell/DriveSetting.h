// The Drive setting as the user writes it in tavr.ini, and what it names on this machine.
#pragma once

#include <filesystem>
#include <string>

namespace tavr {

// The path a Drive setting names. "~" alone or "~/" at its start is the user's home, as in
// a shell; any other relative path names a file in the program directory. Empty stays empty:
// the first CD drive found, else the demo disc.
std::string DrivePath(const std::string& setting, const std::filesystem::path& programDir,
                      const char* home);
std::string DrivePath(const std::string& setting, const std::filesystem::path& programDir);

// Why a path cannot be the player's drive, in the system's words ("does not exist (No such
// file or directory)", "is a directory", "is not a CD drive"); empty when it names a CD drive
// or a file that may hold a disc image. An image whose contents make no disc is still the
// device's to find: it shows an empty drive, as a drive without a CD does.
std::string DriveProblem(const std::string& path);

}  // namespace tavr
