// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavr::test {

class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the XXXXXX in the string's own buffer; on failure the test is marked
        // failed and path_ keeps the unreplaced pattern.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavr-shell-XXXXXX");
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // Reopens only the top directory, so a test that closed it can still be removed; errors
        // are ignored so the destructor never throws.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // Not copyable, so no two objects remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The whole file as raw bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream truncates any existing file and closes at the end of the statement.
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace tavr::test
