/*
 * Turns any text into a file name that common file systems accept, and makes a rip's folder under
 * a name that no existing folder holds.
 */
#include "rip/RipNames.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "rip/OutputFile.h"

namespace tavr::rip {

namespace {

// File names hold 255 bytes; a track's number, " (99)" and ".flac" or a temporary name's
// prefix and suffix still fit beside this much.
constexpr std::size_t kLongestName = 200;

}  // namespace

std::string SafeFileName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Each byte is judged alone, so the bytes of a multi-byte UTF-8 character pass through
        // unchanged.
        const bool bad = u < 0x20 || u == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
        name.push_back(bad ? '_' : c);
    }
    if (name.size() > kLongestName) {
        std::size_t cut = kLongestName;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls at the start of a
        // character, never inside one.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
            --cut;
        name.resize(cut);
    }
    if (!name.empty() && name.front() == '.') name.front() = '_';
    for (std::size_t k = name.size(); k > 0 && (name[k - 1] == '.' || name[k - 1] == ' '); --k)
        name[k - 1] = '_';
    return name;
}

std::filesystem::path MakeNewFolder(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw RipError(dir.string() + " cannot be made: " + ec.message());
    for (int n = 1;; ++n) {
        const std::string leaf = n == 1 ? name : name + " (" + std::to_string(n) + ")";
        const auto folder = dir / leaf;
        // mkdir fails with EEXIST on a taken name, so creating and counting up, rather than
        // checking first, never reuses a folder made in between.
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        // The search gives up after "name (9999)".
        if (errno != EEXIST || n == 9999)
            throw RipError(folder.string() + " cannot be made: " + std::strerror(errno));
    }
}

}  // namespace tavr::rip
