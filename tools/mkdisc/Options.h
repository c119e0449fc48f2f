// The command line of tavr-mkdisc.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "mkdisc/DiscImage.h"

namespace tavr::mkdisc {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    DiscSpec disc;
    std::filesystem::path cue;
    ImageFormat format = ImageFormat::kBin;
    bool help = false;
};

// Reads the arguments after the program name. Throws UsageError with a message that names
// the offending argument.
Options ParseArguments(std::span<const std::string_view> arguments);

std::string UsageText();

}  // namespace tavr::mkdisc
