// The version every program of the project answers --version with.
#pragma once

#include <string_view>

namespace tavr {

constexpr std::string_view kProgramVersion = "2.10";

}  // namespace tavr
