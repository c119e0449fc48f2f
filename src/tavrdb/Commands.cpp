#include "tavrdb/Commands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "tavrdb/RecordCheck.h"
#include "tavrdb/RecordJson.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

namespace {

constexpr const char* kUsage =
    "usage: tavrdb dump FILE | load FILE | find FILE LENGTH | remove FILE LENGTH | check FILE";

// Bad input or usage: reported as one line, nothing written.
class InputError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

std::int32_t LengthOf(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw InputError("LENGTH must be a whole number of milliseconds, not \"" + text + "\"");
    return value;
}

using Access = TitleDatabase::Access;

int Dump(const std::filesystem::path& file, std::ostream& out) {
    const TitleDatabase db(file, Access::ReadOnly);
    for (std::int32_t n = 1;; ++n) {
        const auto record = db.ReadRecord(n);
        if (!record) break;
        out << RecordToJson(*record, n).dump() << '\n';
    }
    return 0;
}

bool IsBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

int Load(const std::filesystem::path& file, std::istream& in, std::ostream& out,
         std::ostream& err) {
    // Every line is checked before anything is written.
    std::vector<DiscRecord> discs;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        if (IsBlank(line)) continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        DiscRecord record;
        try {
            record = RecordFromJson(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception& e) {
            throw InputError(where + "not a JSON object (" + e.what() + ")");
        } catch (const std::invalid_argument& e) {
            throw InputError(where + e.what());
        }
        // What a dump of record 1 or of an empty slot gives is no disc.
        if (record.DiscLength <= 0) {
            err << "tavrdb: " << where << "DiscLength " << record.DiscLength
                << " is no disc; skipped\n";
            continue;
        }
        if (const auto problems = DiscRecordProblems(record); !problems.empty())
            throw InputError(where + problems.front());
        discs.push_back(std::move(record));
    }
    if (in.bad()) throw InputError("cannot read the input");

    // All discs go in one step: a failure part-way leaves the file as it was.
    TitleDatabase(file).AppendDiscs(discs);
    const std::size_t appended = discs.size();
    out << "appended " << appended << (appended == 1 ? " disc" : " discs") << '\n';
    return 0;
}

int Find(const std::filesystem::path& file, std::int32_t length, std::ostream& out) {
    const TitleDatabase db(file, Access::ReadOnly);
    const auto result = db.FindDisc(length);
    if (!result.found) {
        out << "not found\n";
        return kExitNotFound;
    }
    out << result.recordNo << '\n';
    return 0;
}

int Remove(const std::filesystem::path& file, std::int32_t length, std::ostream& out) {
    // A missing file is an error here, not a new empty database.
    if (!TitleDatabase(file, Access::ReadOnly).FindDisc(length).found) {
        out << "not found\n";
        return kExitNotFound;
    }
    TitleDatabase(file).RemoveDisc(length);
    out << "removed\n";
    return 0;
}

int Check(const std::filesystem::path& file, std::ostream& out) {
    const TitleDatabase db(file, Access::ReadOnly);
    std::vector<std::string> problems;
    std::int32_t records = 0;
    for (std::int32_t n = 1;; ++n) {
        const auto record = db.ReadRecord(n);
        if (!record) break;
        records = n;
        const auto found = n == 1 ? ReservedRecordProblems(*record) : DiscRecordProblems(*record);
        for (const auto& problem : found)
            problems.push_back("record " + std::to_string(n) + ": " + problem);
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) throw DatabaseError("Cannot examine " + file.string() + ": " + error.message());
    if (const std::uintmax_t piece = size % kRecordLength; piece != 0)
        problems.push_back("the file ends in a piece of " + std::to_string(piece) +
                           " bytes after record " + std::to_string(records) +
                           ", which is not a whole record");
    for (const auto& problem : problems)
        out << problem << '\n';
    if (!problems.empty()) return kExitNotFound;
    out << "valid: " << records << (records == 1 ? " record" : " records") << '\n';
    return 0;
}

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    const std::string command = args.empty() ? "" : args[0];
    if ((command == "help" || command == "--help") && args.size() == 1) {
        out << kUsage << '\n';
        return 0;
    }
    if (args.size() == 2 && command == "dump") return Dump(args[1], out);
    if (args.size() == 2 && command == "load") return Load(args[1], in, out, err);
    if (args.size() == 2 && command == "check") return Check(args[1], out);
    if (args.size() == 3 && command == "find") return Find(args[1], LengthOf(args[2]), out);
    if (args.size() == 3 && command == "remove") return Remove(args[1], LengthOf(args[2]), out);
    throw InputError(kUsage);
}

}  // namespace

int RunTavrdb(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err) {
    try {
        return Run(args, in, out, err);
    } catch (const std::exception& e) {
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        err << (message.starts_with("usage:") ? "" : "tavrdb: ") << message << '\n';
        return kExitError;
    }
}

}  // namespace tavr
