// A title database of many discs in the temporary directory, written once per run and removed
// at exit, for the benchmarks over whole files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "titledb/DiscRecord.h"

namespace tavr::bench {

class BenchDatabase {
  public:
    // Record 1 is empty; records 2 to discs + 1 are what fill makes of a blank record and
    // its record number.
    BenchDatabase(const std::string& name, std::int32_t discs,
                  const std::function<void(DiscRecord&, std::int32_t)>& fill)
        : path_(std::filesystem::temp_directory_path() /
                (name + "_" + std::to_string(::getpid()) + ".DAT")) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        const std::vector<char> zero(kRecordLength, 0);
        out.write(zero.data(), static_cast<std::streamsize>(zero.size()));
        for (std::int32_t r = 2; r <= discs + 1; ++r) {
            DiscRecord disc;
            fill(disc, r);
            const auto bytes = EncodeRecord(disc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        if (!out) throw std::runtime_error("cannot write " + path_.string());
    }
    ~BenchDatabase() { std::filesystem::remove(path_); }
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace tavr::bench
