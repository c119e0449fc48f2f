// What makes the records of a title database file valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "titledb/DiscRecord.h"

namespace tavr {

// Problems of record 1, which must stay empty of a disc and of a play count.
std::vector<std::string> ReservedRecordProblems(const DiscRecord& record);

// Problems of a record from record 2 on, each as "Field is value, not ...".
std::vector<std::string> DiscRecordProblems(const DiscRecord& record);

}  // namespace tavr
