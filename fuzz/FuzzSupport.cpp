/*
 * Gives each fuzz process one private scratch directory, made on first use and removed at exit,
 * plus helpers that write or read a whole file in binary and abort through FUZZ_CHECK when they
 * fail.
 */
#include "FuzzSupport.h"

#include <fstream>
#include <string>
#include <system_error>

namespace tavr::fuzz {

namespace {

class Scratch {
  public:
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the six X's in place, so
        // the pattern is edited through data().
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavr-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& ScratchDir() {
    // A function-local static is made on the first call and destroyed at exit, when the destructor
    // removes the tree and ignores errors.
    static const Scratch scratch;
    return scratch.Path();
}

void WriteWholeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check lets a failed flush show in good().
    out.close();
    FUZZ_CHECK(out.good());
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    // Opening at the end makes tellg give the file's size.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    FUZZ_CHECK(in.good());
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(in.good());
    return bytes;
}

}  // namespace tavr::fuzz
