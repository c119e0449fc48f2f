/*
 * Converts a DiscRecord to and from a JSON object with one key per record field, for dumping and
 * loading the title database. RecordToJson writes every field in a fixed order with its texts
 * trimmed. RecordFromJson walks the object's keys and hands each one to ReadField. The typed
 * readers below throw std::invalid_argument with a message that starts with the field name, so one
 * bad value rejects the whole object.
 */
#include "tavrdb/RecordJson.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "common/Text.h"

namespace tavr {

namespace {

using nlohmann::json;

// Trims each element and keeps all N of them, so the array stays full length and each position
// still matches its track.
template <std::size_t N>
std::vector<std::string> TrimmedTexts(const std::array<std::string, N>& texts) {
    std::vector<std::string> out;
    out.reserve(N);
    for (const auto& text : texts)
        out.push_back(TrimText(text));
    return out;
}

[[noreturn]] void Bad(const std::string& field, const std::string& what) {
    throw std::invalid_argument(field + " " + what);
}

// nlohmann/json stores a parsed non-negative integer as unsigned and a negative one as signed, so
// each kind is range-checked on its own path. For int16_t, 40000 fails the unsigned test because
// it is above 32767, and the message is "must be a whole number from -32768 to 32767". A value
// such as 1.5 or "3" fails the first test.
template <typename T>
T IntegerOf(const json& value, const std::string& field) {
    constexpr auto kMin = std::numeric_limits<T>::min();
    constexpr auto kMax = std::numeric_limits<T>::max();
    const std::string range =
        "must be a whole number from " + std::to_string(kMin) + " to " + std::to_string(kMax);
    if (!value.is_number_integer()) Bad(field, range);
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(kMax)) Bad(field, range);
        return static_cast<T>(value.get<std::uint64_t>());
    }
    const std::int64_t n = value.get<std::int64_t>();
    if (n < kMin || n > kMax) Bad(field, range);
    return static_cast<T>(n);
}

std::string TextOf(const json& value, const std::string& field) {
    if (!value.is_string()) Bad(field, "must be a text");
    return value.get<std::string>();
}

// Fills out[0..size) from value using read and labels each element from 1, so index 2 of
// TrackStarts is "TrackStarts(3)". Elements past the end of the JSON array keep whatever the
// record already held.
template <typename T, std::size_t N, typename Read>
void ReadArray(const json& value, const std::string& field, std::array<T, N>& out, Read read) {
    if (!value.is_array()) Bad(field, "must be an array");
    if (value.size() > N) Bad(field, "has more than " + std::to_string(N) + " elements");
    for (std::size_t i = 0; i < value.size(); ++i)
        out[i] = read(value[i], field + "(" + std::to_string(i + 1) + ")");
}

template <typename T, std::size_t N>
void ReadIntegers(const json& value, const std::string& field, std::array<T, N>& out) {
    ReadArray(value, field, out, IntegerOf<T>);
}

template <std::size_t N>
void ReadTexts(const json& value, const std::string& field, std::array<std::string, N>& out) {
    ReadArray(value, field, out, TextOf);
}

// Reads one field into the record; false for a name that is no field.
bool ReadField(const std::string& name, const json& value, DiscRecord& r) {
    if (name == "RecordNo") return true;  // where the record was; it goes where it is loaded
    if (name == "DiscLength")
        r.DiscLength = IntegerOf<std::int32_t>(value, name);
    else if (name == "TrackCount")
        r.TrackCount = IntegerOf<std::int32_t>(value, name);
    else if (name == "PlayMode")
        r.PlayMode = IntegerOf<std::int16_t>(value, name);
    else if (name == "PlayCycle")
        r.PlayCycle = IntegerOf<std::int16_t>(value, name);
    else if (name == "StartTrack")
        r.StartTrack = IntegerOf<std::int16_t>(value, name);
    else if (name == "StartMode")
        r.StartMode = IntegerOf<std::int16_t>(value, name);
    else if (name == "TrackStarts")
        ReadIntegers(value, name, r.TrackStarts);
    else if (name == "TrackLengths")
        ReadIntegers(value, name, r.TrackLengths);
    else if (name == "Bookmarks")
        ReadIntegers(value, name, r.Bookmarks);
    else if (name == "CDTitle")
        r.CDTitle = TextOf(value, name);
    else if (name == "CDArtist")
        r.CDArtist = TextOf(value, name);
    else if (name == "CDType")
        r.CDType = IntegerOf<std::int16_t>(value, name);
    else if (name == "TrackTitles")
        ReadTexts(value, name, r.TrackTitles);
    else if (name == "TrackArtists")
        ReadTexts(value, name, r.TrackArtists);
    else if (name == "TrackSelected")
        ReadIntegers(value, name, r.TrackSelected);
    else
        return false;
    return true;
}

}  // namespace

// ordered_json keeps insertion order, so the keys come out in the order assigned below instead of
// sorted. Each std::array becomes a JSON array of its full length.
nlohmann::ordered_json RecordToJson(const DiscRecord& r, std::int32_t recordNo) {
    nlohmann::ordered_json j;
    j["RecordNo"] = recordNo;
    j["DiscLength"] = r.DiscLength;
    j["TrackCount"] = r.TrackCount;
    j["PlayMode"] = r.PlayMode;
    j["PlayCycle"] = r.PlayCycle;
    j["StartTrack"] = r.StartTrack;
    j["StartMode"] = r.StartMode;
    j["TrackStarts"] = r.TrackStarts;
    j["TrackLengths"] = r.TrackLengths;
    j["Bookmarks"] = r.Bookmarks;
    j["CDTitle"] = TrimText(r.CDTitle);
    j["CDArtist"] = TrimText(r.CDArtist);
    j["CDType"] = r.CDType;
    j["TrackTitles"] = TrimmedTexts(r.TrackTitles);
    j["TrackArtists"] = TrimmedTexts(r.TrackArtists);
    j["TrackSelected"] = r.TrackSelected;
    return j;
}

DiscRecord RecordFromJson(const nlohmann::json& object) {
    if (!object.is_object()) throw std::invalid_argument("a record must be a JSON object");
    DiscRecord record;
    // Keys are handled in the object's order. The first one that is unknown or badly typed ends
    // the read, and no partial record is returned.
    for (const auto& [name, value] : object.items()) {
        // The dump uses no indent and leaves non-ASCII unescaped. Invalid UTF-8 is replaced
        // instead of making the dump throw.
        if (!ReadField(name, value, record))
            // Quoted as JSON, so that a name holding a line break or a terminal's control
            // sequence stays one harmless line of the message.
            throw std::invalid_argument(
                "unknown field " + json(name).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return record;
}

}  // namespace tavr
