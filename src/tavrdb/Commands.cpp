/*
 * Carries out the tavrdb commands. Run picks a command by its first word and exact argument count.
 * Commands that only read open the TitleDatabase read-only, and RunTavrdb turns any exception into
 * one line on err plus kExitError. Load validates the whole input before it opens the database for
 * writing. Check visits every record once and collects all problems instead of stopping at the
 * first. Results go to out and problems to err, except that Check and Find report on out.
 */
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
#include <unordered_map>

#include "tavrdb/DiscIdCommand.h"
#include "tavrdb/RecordCheck.h"
#include "tavrdb/RecordJson.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

namespace {

// Also thrown as an InputError message; RunTavrdb recognises it by its "usage:" start and prints
// it without the "tavrdb: " prefix.
constexpr const char* kUsage =
    "usage: tavrdb dump FILE | load [--replace] FILE | find FILE LENGTH | remove FILE LENGTH | "
    "check FILE | id IMAGE";

// Bad input or usage: reported as one line, nothing written.
class InputError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

// from_chars accepts a leading minus but no plus sign or blanks. "12a" fails the end check, and a
// value beyond int32 fails with result_out_of_range.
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
    // One pass under one lock: the dump is the file as it was at one moment.
    db.VisitRecords([&out](std::int32_t n, const DiscRecord& record) {
        // dump() without an indent writes one line per record, which is the form Load reads back
        // line by line.
        out << RecordToJson(record, n).dump() << '\n';
    });
    return 0;
}

// An empty line counts as blank, since all_of over no characters is true. The unsigned char
// parameter keeps isspace away from negative values.
bool IsBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

// How each text of a loaded disc is changed when stored; one line per field.
void TextWarnings(const DiscRecord& record, const std::string& where,
                  std::vector<std::string>& warnings) {
    const auto check = [&](const std::string& field, const std::string& text) {
        // One field can give both warnings, a cut and a replacement.
        const TextFit fit = FitOfText(text);
        if (fit.cut)
            warnings.push_back(where + field +
                               " has more than 40 characters; stored as its first 40");
        if (fit.replaced)
            warnings.push_back(where + field +
                               " has characters that Windows-1252 cannot hold; stored as '?'");
    };
    check("CDTitle", record.CDTitle);
    check("CDArtist", record.CDArtist);
    // Track numbers in the messages start at 1: index 0 is reported as TrackTitles(1).
    for (std::size_t i = 0; i < record.TrackTitles.size(); ++i)
        check("TrackTitles(" + std::to_string(i + 1) + ")", record.TrackTitles[i]);
    for (std::size_t i = 0; i < record.TrackArtists.size(); ++i)
        check("TrackArtists(" + std::to_string(i + 1) + ")", record.TrackArtists[i]);
}

// Zero takes the plural: "appended 0 discs".
const char* Discs(std::size_t n) {
    return n == 1 ? " disc" : " discs";
}

int Load(const std::filesystem::path& file, bool replace, std::istream& in, std::ostream& out,
         std::ostream& err) {
    // Every line is checked, and every problem named, before anything is written.
    std::vector<DiscRecord> discs;
    std::vector<int> lineOf;  // the input line of each disc
    std::vector<std::string> problems, warnings;
    std::unordered_map<std::int32_t, int> keyLines;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        if (IsBlank(line)) continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        DiscRecord record;
        try {
            // Parse errors and RecordFromJson's invalid_argument become problems on that line; any
            // other exception reaches RunTavrdb.
            record = RecordFromJson(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception& e) {
            problems.push_back(where + "not a JSON object (" + e.what() + ")");
            continue;
        } catch (const std::invalid_argument& e) {
            problems.push_back(where + e.what());
            continue;
        }
        // What a dump of record 1 or of an empty slot gives is no disc.
        if (record.DiscLength <= 0) {
            // Only a note on err: a skipped line is no problem and does not stop the load.
            err << "tavrdb: " << where << "DiscLength " << record.DiscLength
                << " is no disc; skipped\n";
            continue;
        }
        const auto found = DiscRecordProblems(record);
        for (const auto& problem : found)
            problems.push_back(where + problem);
        // Two records of one key are one disc to the database: the later could never be found.
        if (const auto [it, added] = keyLines.emplace(record.DiscLength, lineNo); !added) {
            problems.push_back(where + "DiscLength " + std::to_string(record.DiscLength) +
                               " is on line " + std::to_string(it->second) + " already");
            continue;
        }
        // A faulty record is not kept, and since problems is then non-empty, nothing is written.
        if (!found.empty()) continue;
        TextWarnings(record, where, warnings);
        discs.push_back(std::move(record));
        lineOf.push_back(lineNo);
    }
    // bad() reports a read failure, not the end of input. It is checked after the loop, so input
    // cut short by an error is never loaded.
    if (in.bad()) throw InputError("cannot read the input");
    if (!problems.empty()) {
        for (const auto& problem : problems)
            err << "tavrdb: " << problem << '\n';
        return kExitError;
    }

    // Nothing to load: the file is neither created nor touched.
    if (discs.empty()) {
        out << "appended 0 discs\n";
        return 0;
    }
    TitleDatabase db(file);
    // result.existing runs parallel to discs: the record number a disc's key already has in the
    // file, or 0. lineOf maps each entry back to its input line.
    const auto result = db.LoadDiscs(discs, replace);
    if (!result.written) {
        for (std::size_t i = 0; i < discs.size(); ++i) {
            if (result.existing[i] == 0) continue;
            err << "tavrdb: line " << lineOf[i] << ": DiscLength " << discs[i].DiscLength
                << " is already in record " << result.existing[i]
                << "; nothing loaded (--replace overwrites that record)\n";
        }
        return kExitError;
    }
    // Warnings are printed only once the write has succeeded.
    for (const auto& warning : warnings)
        err << "tavrdb: " << warning << '\n';
    // Nonzero entries are discs that overwrote a record. For example, 5 discs with 2 already
    // present print "replaced 2 discs" and then "appended 3 discs".
    const auto replaced = static_cast<std::size_t>(std::count_if(
        result.existing.begin(), result.existing.end(), [](auto n) { return n != 0; }));
    if (replaced > 0) out << "replaced " << replaced << Discs(replaced) << '\n';
    const std::size_t appended = discs.size() - replaced;
    out << "appended " << appended << Discs(appended) << '\n';
    return 0;
}

int Find(const std::filesystem::path& file, std::int32_t length, std::ostream& out) {
    const TitleDatabase db(file, Access::ReadOnly);
    const auto result = db.FindDisc(length);
    if (!result.found) {
        out << "not found\n";
        return kExitNotFound;
    }
    // The record number goes to out alone, for use by scripts.
    out << result.recordNo << '\n';
    return 0;
}

int Remove(const std::filesystem::path& file, std::int32_t length, std::ostream& out) {
    // A missing file is an error here, not a new empty database.
    if (!TitleDatabase(file, Access::ReadOnly).FindDisc(length).found ||
        TitleDatabase(file).RemoveDisc(length) == 0) {
        out << "not found\n";
        return kExitNotFound;
    }
    out << "removed\n";
    return 0;
}

int Check(const std::filesystem::path& file, std::ostream& out) {
    const TitleDatabase db(file, Access::ReadOnly);
    std::vector<std::string> problems;
    std::int32_t records = 0;
    std::unordered_map<std::int32_t, std::int32_t> firstWithKey;
    // VisitRecords returns the number of trailing bytes that do not form a whole record.
    const std::int64_t piece = db.VisitRecords([&](std::int32_t n, const DiscRecord& record) {
        // Ends as the last record number visited, which the summary line reports.
        records = n;
        const std::string where = "record " + std::to_string(n) + ": ";
        // Record 1 has its own rules. Any record with DiscLength <= 0 is left out of the duplicate
        // check.
        const auto found = n == 1 ? ReservedRecordProblems(record) : DiscRecordProblems(record);
        for (const auto& problem : found)
            problems.push_back(where + problem);
        if (n == 1 || record.DiscLength <= 0) return;
        if (const auto [it, added] = firstWithKey.emplace(record.DiscLength, n); !added)
            problems.push_back(where + "DiscLength " + std::to_string(record.DiscLength) +
                               " is in record " + std::to_string(it->second) +
                               " already, so this record can never be found");
    });
    if (piece != 0)
        problems.push_back("the file ends in a piece of " + std::to_string(piece) +
                           " bytes after record " + std::to_string(records) +
                           ", which is not a whole record");
    for (const auto& problem : problems)
        out << problem << '\n';
    // Problems end with kExitNotFound, not kExitError.
    if (!problems.empty()) return kExitNotFound;
    out << "valid: " << records << (records == 1 ? " record" : " records") << '\n';
    return 0;
}

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
    // No arguments give an empty command, which matches nothing and ends as the usage error.
    const std::string command = args.empty() ? "" : args[0];
    if ((command == "help" || command == "--help") && args.size() == 1) {
        out << kUsage << '\n';
        return 0;
    }
    if (args.size() == 2 && command == "dump") return Dump(args[1], out);
    if (args.size() == 2 && command == "load") return Load(args[1], false, in, out, err);
    if (args.size() == 3 && command == "load" && args[1] == "--replace")
        return Load(args[2], true, in, out, err);
    if (args.size() == 2 && command == "check") return Check(args[1], out);
    // LengthOf runs before the file is opened, so a bad LENGTH throws without touching the
    // database.
    if (args.size() == 3 && command == "find") return Find(args[1], LengthOf(args[2]), out);
    if (args.size() == 3 && command == "remove") return Remove(args[1], LengthOf(args[2]), out);
    if (args.size() == 2 && command == "id") return PrintDiscIds(args[1], out, err);
    throw InputError(kUsage);
}

}  // namespace

int RunTavrdb(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err) {
    try {
        return Run(args, in, out, err);
    } catch (const std::exception& e) {
        std::string message = e.what();
        // Newlines in a message become spaces, so every failure is exactly one line on err.
        std::replace(message.begin(), message.end(), '\n', ' ');
        err << (message.starts_with("usage:") ? "" : "tavrdb: ") << message << '\n';
        return kExitError;
    }
}

}  // namespace tavr
