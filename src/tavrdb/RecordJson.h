// A disc record as one JSON object with the record's own field names.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "titledb/DiscRecord.h"

namespace tavr {

// RecordNo first, then the fifteen fields in file order; texts trimmed.
nlohmann::ordered_json RecordToJson(const DiscRecord& record, std::int32_t recordNo);

// Reads an object written by RecordToJson. RecordNo is ignored; a missing field is 0 or
// empty, and so are missing elements at the end of an array. Throws std::invalid_argument,
// naming the field, for anything else that does not fit the record: an unknown field, a
// value of the wrong kind or out of the field's range, an array that is too long.
DiscRecord RecordFromJson(const nlohmann::json& object);

}  // namespace tavr
