/*
 * Reads the two sheet formats into one ImageSheet without opening any file. ParseCueSheet walks
 * the text line by line with running cursors. TocReader walks a token stream with a cursor into
 * the words and a per-track state. Both append steps in disc order: data spans of files, silence,
 * and index marks whose `from` is counted from the mark. Both share the Latin-1 fallback for
 * texts, the MM:SS:FF reader and the track-mode table. Every error throws ImageError prefixed with
 * the line it concerns.
 */
#include "disc/ImageSheet.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "disc/DiscTime.h"
#include "disc/SampleSource.h"

namespace tavr::disc {

namespace {

// Decodes each sequence in full and rejects stray continuation bytes, truncated sequences,
// overlong forms, code points above U+10FFFF and surrogates.
bool WellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        // Fails when fewer than `extra` bytes follow the lead byte. Example: lead 0xE2 with one
        // byte left gives size - i = 2, which is not more than 2.
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) return false;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        char32_t point = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            point = (point << 6) | (c & 0x3F);
        }
        // The smallest code point each length may encode. Example: C0 80 decodes to 0, below 0x80,
        // so it is rejected as overlong.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (point < kLeast[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Sheets are mostly saved in UTF-8 today, older ones in Latin-1 as CD-Text on a disc is; a
// text that is not well-formed UTF-8 is read as Latin-1.
std::string SheetText(std::string_view bytes) {
    if (WellFormedUtf8(bytes)) return std::string(bytes);
    std::string utf8;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            // Each Latin-1 byte is the code point of the same value, written as two bytes.
            // Example: 0xE9 becomes C3 A9.
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return utf8;
}

std::string Upper(std::string_view word) {
    std::string s(word);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::int64_t> Number(std::string_view word) {
    // At most 12 digits keeps n below 10^12, far from int64 overflow. There is no sign, so
    // negative values are refused.
    if (word.empty() || word.size() > 12) return std::nullopt;
    std::int64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// MM:SS:FF in frames; minutes may exceed 99 for an offset into a long file.
std::optional<std::int64_t> Msf(std::string_view word) {
    std::size_t a = word.find(':');
    if (a == std::string_view::npos) return std::nullopt;
    std::size_t b = word.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto m = Number(word.substr(0, a)), s = Number(word.substr(a + 1, b - a - 1)),
         f = Number(word.substr(b + 1));
    // Minutes are unbounded, seconds run 0–59 and frames 0–74. Example: "01:02:03" gives (60 + 2)
    // × 75 + 3 = 4653 frames.
    if (!m || !s || !f || *s > 59 || *f >= kFramesPerSecond) return std::nullopt;
    return (*m * 60 + *s) * kFramesPerSecond + *f;
}

// Sector sizes of the track modes of both formats.
std::optional<std::pair<bool, int>> TrackMode(const std::string& mode) {
    // Each entry holds whether the track is audio and its bytes per sector. Cue spellings
    // (MODE1/2352) and cdrdao spellings (MODE1_RAW) sit side by side. The match is exact, so
    // callers pass upper-cased names.
    static const std::pair<const char*, std::pair<bool, int>> kModes[] = {
        {"AUDIO", {true, 2352}},           {"CDG", {true, 2448}},
        {"MODE1/2048", {false, 2048}},     {"MODE1/2352", {false, 2352}},
        {"MODE2/2048", {false, 2048}},     {"MODE2/2324", {false, 2324}},
        {"MODE2/2336", {false, 2336}},     {"MODE2/2352", {false, 2352}},
        {"CDI/2336", {false, 2336}},       {"CDI/2352", {false, 2352}},
        {"MODE1", {false, 2048}},          {"MODE1_RAW", {false, 2352}},
        {"MODE2", {false, 2336}},          {"MODE2_RAW", {false, 2352}},
        {"MODE2_FORM1", {false, 2048}},    {"MODE2_FORM2", {false, 2324}},
        {"MODE2_FORM_MIX", {false, 2332}},
    };
    for (const auto& [name, traits] : kModes)
        if (mode == name) return traits;
    return std::nullopt;
}

class SheetError {
  public:
    // Binds the current line, so each fail("...") throws "line N: ...". Being [[noreturn]], it
    // lets the checks below go straight on to dereference.
    explicit SheetError(int line) : line_(line) {}
    [[noreturn]] void operator()(const std::string& what) const {
        throw ImageError("line " + std::to_string(line_) + ": " + what);
    }

  private:
    int line_;
};

// The words of one line of a cue sheet; a quoted word may hold blanks.
std::vector<std::string> CueWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            // An unterminated quote takes the rest of the line. Setting i to end + 1 then steps
            // past the closing quote, or past the end, which stops the loop. Cue words have no
            // escapes.
            if (end == std::string_view::npos) end = line.size();
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

}  // namespace

ImageSheet ParseCueSheet(std::string_view text) {
    // Skips a UTF-8 byte-order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ImageSheet sheet;
    int file = -1;             // the FILE the lines below read from
    int track = -1;            // the TRACK they describe
    std::int64_t at = 0;       // frames of the file laid out so far
    std::int64_t pregap = 0;   // silence before the current track's first index
    std::int64_t postgap = 0;  // silence after the previous track
    int tracksInFile = 0;
    std::vector<bool> indexed;  // a track has had an index line
    std::vector<bool> started;  // a track has its INDEX 01
    int line = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Lines split on '\n' only. A '\r' before it counts as a blank for CueWords and is
        // dropped.
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        SheetError fail(line);
        std::vector<std::string> words = CueWords(raw);
        if (words.empty()) continue;
        const std::string keyword = Upper(words[0]);
        // Reports a missing value in terms of the keyword, rather than reading past the words.
        auto word = [&](std::size_t n) -> const std::string& {
            if (n >= words.size()) fail(keyword + " lacks a value");
            return words[n];
        };
        auto msf = [&](std::size_t n) {
            auto frames = Msf(word(n));
            if (!frames) fail("\"" + word(n) + "\" is no time MM:SS:FF");
            return *frames;
        };
        if (keyword == "FILE") {
            // A new FILE closes the previous one with a data step from the current position to
            // that file's end (to = -1).
            if (file >= 0) sheet.steps.push_back({SheetStep::Kind::kData, file, 0, 0, at, -1, 0});
            SheetFile f;
            f.name = word(1);
            // The type is the last word, so FILE with only a name is BINARY.
            const std::string type = words.size() > 2 ? Upper(words.back()) : "BINARY";
            if (type == "BINARY") {
            } else if (type == "MOTOROLA") {
                f.bigEndian = true;
            } else if (type == "WAVE" || type == "AIFF" || type == "FLAC" || type == "WAV" ||
                       type == "MP3") {
                f.kind = SheetFile::Kind::kSound;
            } else {
                fail("FILE type " + type + " is none a disc image holds");
            }
            // Some rippers write BINARY for every file; a sound file's name says what it is.
            std::string lower = Upper(f.name);
            // The name is upper-cased, so the extension test ignores case. Only a BINARY file is
            // turned into a sound file this way.
            for (const char* sound : {".WAV", ".FLAC", ".AIFF", ".AIF"}) {
                if (type == "BINARY" && lower.ends_with(sound)) f.kind = SheetFile::Kind::kSound;
            }
            sheet.files.push_back(std::move(f));
            file = static_cast<int>(sheet.files.size()) - 1;
            at = 0;
            tracksInFile = 0;
        } else if (keyword == "TRACK") {
            if (file < 0) fail("TRACK before any FILE");
            auto number = Number(word(1));
            if (!number || *number < 1 || *number > 99) fail("track number " + word(1));
            // Track numbers must rise but may skip, for example 1 then 3.
            if (!sheet.tracks.empty() && *number <= sheet.tracks.back().number)
                fail("track " + word(1) + " does not follow track " +
                     std::to_string(sheet.tracks.back().number));
            // The previous track must have had its INDEX 01 before another TRACK begins.
            if (track >= 0 && !started[static_cast<std::size_t>(track)])
                fail("track " + std::to_string(sheet.tracks.back().number) + " has no INDEX 01");
            auto mode = TrackMode(Upper(word(2)));
            if (!mode) fail("track mode " + word(2) + " is unknown");
            SheetFile& f = sheet.files[static_cast<std::size_t>(file)];
            if (f.kind == SheetFile::Kind::kSound && !mode->first)
                fail("a data track cannot be in the sound file \"" + f.name + "\"");
            // All tracks of one raw file must share a sector size. The file's first track sets it,
            // and sound files keep the default.
            if (f.kind == SheetFile::Kind::kRaw) {
                if (tracksInFile > 0 && f.sectorBytes != mode->second)
                    fail("the tracks of \"" + f.name + "\" have sectors of different sizes");
                f.sectorBytes = mode->second;
            }
            ++tracksInFile;
            sheet.tracks.push_back(
                {static_cast<int>(*number), mode->first, mode->second, {}, {}, {}});
            track = static_cast<int>(sheet.tracks.size()) - 1;
            indexed.push_back(false);
            started.push_back(false);
            // PREGAP applies only to the current track. postgap is not reset here, so it still
            // waits for this track's first index.
            pregap = 0;
        } else if (keyword == "INDEX") {
            if (track < 0) fail("INDEX before any TRACK");
            auto index = Number(word(1));
            if (!index || *index > 99) fail("index number " + word(1));
            std::int64_t offset = msf(2);
            // Offsets are positions in the current file and may stay put but not go back.
            if (offset < at) fail("INDEX " + word(1) + " goes back in the file");
            if (*index == 1 && started[static_cast<std::size_t>(track)]) fail("a second INDEX 01");
            // The file's frames between the last position and this index become a data step ahead
            // of the mark. Example: INDEX 00 at 00:00:00 and then INDEX 01 at 00:02:00 give the
            // step [0, 150) before the INDEX 01 mark.
            if (offset > at)
                sheet.steps.push_back({SheetStep::Kind::kData, file, 0, 0, at, offset, 0});
            at = offset;
            // On a track's first index line, the previous track's POSTGAP silence comes first.
            // This track's PREGAP silence follows, and only then the mark.
            if (!indexed[static_cast<std::size_t>(track)]) {
                if (postgap > 0)
                    sheet.steps.push_back({SheetStep::Kind::kSilence, 0, 0, 0, 0, 0, postgap});
                if (pregap > 0)
                    sheet.steps.push_back({SheetStep::Kind::kSilence, 0, 0, 0, 0, 0, pregap});
                postgap = pregap = 0;
                indexed[static_cast<std::size_t>(track)] = true;
            }
            if (*index == 1) started[static_cast<std::size_t>(track)] = true;
            // The mark falls at the current position, so its `from` stays 0.
            sheet.steps.push_back(
                {SheetStep::Kind::kMark, file, track, static_cast<int>(*index), 0, 0, 0});
        } else if (keyword == "PREGAP") {
            // PREGAP is accepted only between TRACK and the track's first INDEX line.
            if (track < 0 || indexed[static_cast<std::size_t>(track)])
                fail("PREGAP belongs after TRACK and before its INDEX lines");
            pregap = msf(1);
        } else if (keyword == "POSTGAP") {
            if (track < 0 || !started[static_cast<std::size_t>(track)])
                fail("POSTGAP belongs after a track's INDEX 01");
            postgap = msf(1);
        } else if (keyword == "TITLE" || keyword == "PERFORMER") {
            // Before any TRACK the text belongs to the disc, afterwards to the last track. In both
            // cases it is re-encoded to UTF-8 when needed.
            std::string value = SheetText(word(1));
            if (track < 0)
                (keyword == "TITLE" ? sheet.title : sheet.performer) = value;
            else
                (keyword == "TITLE" ? sheet.tracks.back().title : sheet.tracks.back().performer) =
                    value;
        } else if (keyword == "CATALOG") {
            // Taken as written, with no re-encoding. A later CATALOG line replaces an earlier one.
            sheet.catalog = word(1);
        } else if (keyword == "ISRC") {
            if (track < 0) fail("ISRC before any TRACK");
            sheet.tracks.back().isrc = word(1);
        }
        // REM, FLAGS, SONGWRITER, CDTEXTFILE and the like say nothing about the sound.
    }
    // After the last line, the final file runs to its end and any pending POSTGAP follows it. A
    // track implies a FILE, so `file` is valid here.
    if (sheet.tracks.empty()) throw ImageError("the sheet names no tracks");
    if (!started.back())
        throw ImageError("track " + std::to_string(sheet.tracks.back().number) +
                         " has no INDEX 01");
    sheet.steps.push_back({SheetStep::Kind::kData, file, 0, 0, at, -1, 0});
    if (postgap > 0) sheet.steps.push_back({SheetStep::Kind::kSilence, 0, 0, 0, 0, 0, postgap});
    return sheet;
}

namespace {

// The words of a cdrdao table of contents: quoted strings (with their escapes), braces,
// commas and colons of their own, and everything else up to a blank; comments left out.
struct TocWord {
    std::string text;
    bool quoted = false;
    int line = 0;
};

// `line` rises at each newline met between words. A comment stops before its newline, so the next
// pass counts it.
std::vector<TocWord> TocWords(std::string_view text) {
    std::vector<TocWord> words;
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (text.substr(i, 2) == "//") {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '"') {
            std::string s;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                    // Up to three octal digits form one byte, for example "\101" gives byte 65.
                    // Any other escaped character is kept as it stands, so \" yields a quote.
                    if (text[i] >= '0' && text[i] <= '7') {  // \ooo, octal
                        int v = 0;
                        for (int k = 0;
                             k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i)
                            v = v * 8 + (text[i] - '0');
                        // Steps back so the loop's ++i lands on the first character after the
                        // digits.
                        --i;
                        s += static_cast<char>(v);
                        continue;
                    }
                }
                s += text[i];
            }
            // Skips the closing quote, or steps past the end when there is none.
            ++i;
            words.push_back({std::move(s), true, line});
        } else if (c == '{' || c == '}' || c == ',' || c == ':') {
            words.push_back({std::string(1, c), false, line});
            ++i;
        } else {
            std::size_t end = i;
            // A colon does not end a plain word, so MM:SS:FF stays one word. Only a colon that
            // begins a word stands alone.
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
                   text[end] != '{' && text[end] != '}' && text[end] != '"' && text[end] != ',')
                ++end;
            words.push_back({std::string(text.substr(i, end - i)), false, line});
            i = end;
        }
    }
    return words;
}

class TocReader {
  public:
    explicit TocReader(std::string_view text) : words_(TocWords(text)) {}

    ImageSheet Read() {
        while (More()) {
            // Statements before the first TRACK are read as disc-level. After it, every statement
            // other than TRACK goes to the last track through TrackStatement, including CATALOG.
            std::string keyword = Upper(Next().text);
            if (keyword == "TRACK") {
                Track();
            } else if (keyword == "CATALOG" && sheet_.tracks.empty()) {
                sheet_.catalog = Next().text;
            } else if (keyword == "CD_TEXT" && sheet_.tracks.empty()) {
                CdText(sheet_.title, sheet_.performer);
            } else if (keyword == "CD_DA" || keyword == "CD_ROM" || keyword == "CD_ROM_XA" ||
                       keyword == "CD_I") {
            } else if (sheet_.tracks.empty()) {
                Fail("\"" + keyword + "\" is no statement of a table of contents");
            } else {
                TrackStatement(keyword);
            }
        }
        if (sheet_.tracks.empty()) throw ImageError("the table of contents names no tracks");
        return std::move(sheet_);
    }

  private:
    bool More() const { return at_ < words_.size(); }
    [[noreturn]] void Fail(const std::string& what) const {
        // Names the line of the word consumed last, or of the first word when none has been read
        // yet.
        int line = words_.empty() ? 1 : words_[std::min(at_, words_.size()) - (at_ > 0)].line;
        throw ImageError("line " + std::to_string(line) + ": " + what);
    }
    const TocWord& Next() {
        if (!More()) Fail("the table of contents ends too soon");
        return words_[at_++];
    }
    const TocWord* Peek() const { return More() ? &words_[at_] : nullptr; }
    bool PeekIs(std::string_view word) const {
        // Matches unquoted words without regard to case. The argument must be upper-case.
        return Peek() && !Peek()->quoted && Upper(Peek()->text) == word;
    }
    void Expect(std::string_view word) {
        // Unlike PeekIs, the match is exact and case-sensitive.
        if (Next().text != word) Fail("\"" + std::string(word) + "\" expected");
    }

    // A length or a start: MM:SS:FF, or a count of samples (bytes, for a data file).
    std::optional<std::int64_t> Length(bool bytes, int sectorBytes) {
        const TocWord* w = Peek();
        // Leaves the word unconsumed when it is no time, so callers may treat a length as
        // optional.
        if (!w || w->quoted) return std::nullopt;
        if (auto frames = Msf(w->text)) {
            ++at_;
            return *frames;
        }
        if (auto n = Number(w->text)) {
            ++at_;
            // A plain number counts sample pairs (588 per frame), or bytes of a sector for a data
            // file. Example: 1176 samples are 2 frames, while 1000 fails.
            std::int64_t unit = bytes ? sectorBytes : kSamplesPerFrame;
            if (*n % unit != 0) Fail(w->text + " does not end on a frame");
            return *n / unit;
        }
        return std::nullopt;
    }

    void SkipBlock() {
        Expect("{");
        for (int depth = 1; depth > 0;) {
            const TocWord& w = Next();
            // Quoted words never change the depth, so braces inside strings are ignored.
            if (w.quoted) continue;
            if (w.text == "{") ++depth;
            if (w.text == "}") --depth;
        }
    }

    // CD_TEXT { LANGUAGE_MAP { ... } LANGUAGE 0 { TITLE "..." PERFORMER "..." ... } ... }:
    // the first language block gives the texts.
    void CdText(std::string& title, std::string& performer) {
        Expect("{");
        bool first = true;
        // Each item is a keyword followed by a value. An item followed by a brace has its block
        // skipped. Only the first LANGUAGE block sets the texts, but later blocks are still read
        // through.
        while (!PeekIs("}")) {
            std::string keyword = Upper(Next().text);
            if (keyword == "LANGUAGE_MAP") {
                SkipBlock();
            } else if (keyword == "LANGUAGE") {
                Next();  // the block number
                Expect("{");
                while (!PeekIs("}")) {
                    std::string item = Upper(Next().text);
                    if (PeekIs("{")) {
                        SkipBlock();
                        continue;
                    }
                    const TocWord& value = Next();
                    if (!first) continue;
                    if (item == "TITLE") title = SheetText(value.text);
                    if (item == "PERFORMER") performer = SheetText(value.text);
                }
                // Consumes the closing brace of the LANGUAGE block. The Next below consumes the
                // one of CD_TEXT.
                Next();
                first = false;
            } else {
                Fail("\"" + keyword + "\" in CD_TEXT");
            }
        }
        Next();
    }

    void Track() {
        auto mode = TrackMode(Upper(Next().text));
        // words_[at_ - 1] is the mode word just consumed.
        if (!mode) Fail("track mode " + words_[at_ - 1].text + " is unknown");
        if (PeekIs("RW") || PeekIs("RW_RAW")) ++at_;
        if (sheet_.tracks.size() == 99) Fail("more than 99 tracks");
        SheetTrack t;
        // cdrdao tracks are numbered by their order, 1 to 99.
        t.number = static_cast<int>(sheet_.tracks.size()) + 1;
        t.audio = mode->first;
        t.sectorBytes = mode->second;
        sheet_.tracks.push_back(t);
        trackFrames_ = 0;
        startSet_ = false;
        // The INDEX 01 mark goes ahead of the track's steps, with `from` at 0. mark_ keeps it so a
        // later START or PREGAP can move the index that many frames on.
        mark_ = sheet_.steps.size();
        sheet_.steps.push_back(
            {SheetStep::Kind::kMark, 0, static_cast<int>(sheet_.tracks.size()) - 1, 1, 0, 0, 0});
    }

    void Silence(std::int64_t frames) {
        sheet_.steps.push_back({SheetStep::Kind::kSilence, 0, 0, 0, 0, 0, frames});
        // Once a length is unknown (-1), the count stays unknown for the rest of the track.
        if (trackFrames_ >= 0) trackFrames_ += frames;
    }

    void TrackStatement(const std::string& keyword) {
        SheetTrack& track = sheet_.tracks.back();
        if (keyword == "NO") {
            Next();
        } else if (keyword == "COPY" || keyword == "PRE_EMPHASIS" ||
                   keyword == "TWO_CHANNEL_AUDIO" || keyword == "FOUR_CHANNEL_AUDIO") {
        } else if (keyword == "ISRC") {
            track.isrc = Next().text;
        } else if (keyword == "CD_TEXT") {
            CdText(track.title, track.performer);
        } else if (keyword == "PREGAP") {
            auto frames = Length(false, 0);
            if (!frames) Fail("PREGAP lacks its length");
            // PREGAP must come before any silence or data of the track. Its silence then lies
            // before INDEX 01.
            if (trackFrames_ != 0) Fail("PREGAP belongs before the track's data");
            Silence(*frames);
            SetStart(*frames);
        } else if (keyword == "SILENCE" || keyword == "ZERO") {
            // ZERO may name a data mode before its length. That word is skipped when it is neither
            // a time nor a number.
            if (keyword == "ZERO" && Peek() && !Msf(Peek()->text) && !Number(Peek()->text))
                ++at_;  // the data mode of the zeros
            if (PeekIs("RW") || PeekIs("RW_RAW")) ++at_;
            auto frames = Length(false, 0);
            if (!frames) Fail(keyword + " lacks its length");
            Silence(*frames);
        } else if (keyword == "FILE" || keyword == "AUDIOFILE" || keyword == "DATAFILE") {
            DataFile(keyword == "DATAFILE");
        } else if (keyword == "START") {
            if (auto frames = Length(false, 0)) {
                SetStart(*frames);
            } else {
                if (trackFrames_ < 0) Fail("START follows data of unknown length");
                // START without a time puts INDEX 01 at the frames laid out so far. Example: after
                // SILENCE 00:02:00 it gives from = 150.
                SetStart(trackFrames_);
            }
        } else if (keyword == "INDEX") {
            // The time is read and dropped, so a cdrdao INDEX adds no mark.
            if (!Length(false, 0)) Fail("INDEX lacks its time");
        } else {
            Fail("\"" + keyword + "\" is no statement of a table of contents");
        }
    }

    void SetStart(std::int64_t frames) {
        // startSet_ is reset by Track, so each track allows one START or PREGAP.
        if (startSet_) Fail("a second START");
        startSet_ = true;
        sheet_.steps[mark_].from = frames;
    }

    void DataFile(bool data) {
        const SheetTrack& track = sheet_.tracks.back();
        const TocWord& name = Next();
        if (!name.quoted) Fail("a file name in double quotes expected");
        SheetFile f;
        f.name = name.text;
        f.sectorBytes = track.sectorBytes;
        std::string lower = f.name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only a FILE or AUDIOFILE whose name ends in ".wav" (any case) becomes a sound file.
        // Everything else is raw.
        if (!data && lower.size() > 4 && lower.substr(lower.size() - 4) == ".wav")
            f.kind = SheetFile::Kind::kSound;
        // Raw audio of cdrdao is big-endian; SWAP says the file holds it the other way round.
        f.bigEndian = track.audio && !data;
        if (PeekIs("SWAP")) {
            ++at_;
            f.bigEndian = !f.bigEndian;
        }
        // An optional "#N" gives the bytes to skip at the start of the file.
        if (Peek() && !Peek()->quoted && Peek()->text.starts_with("#")) {
            auto bytes = Number(Next().text.substr(1));
            if (!bytes) Fail("a byte offset #N expected");
            f.offset = *bytes;
        }
        std::int64_t start = 0;
        // A DATAFILE has no start word and reads from frame 0. An audio file must give one.
        if (!data) {
            auto s = Length(false, 0);
            if (!s) Fail("FILE lacks its start");
            start = *s;
        }
        // Without a length, the data step runs to the file's end (to = -1) and the track's frame
        // count becomes unknown.
        std::optional<std::int64_t> length = Length(data, track.sectorBytes);
        // A byte offset is refused for a sound file.
        if (f.kind == SheetFile::Kind::kSound && f.offset != 0)
            Fail("a byte offset into the sound file \"" + f.name + "\"");
        sheet_.files.push_back(std::move(f));
        int file = static_cast<int>(sheet_.files.size()) - 1;
        sheet_.steps.push_back(
            {SheetStep::Kind::kData, file, 0, 0, start, length ? start + *length : -1, 0});
        trackFrames_ = length && trackFrames_ >= 0 ? trackFrames_ + *length : -1;
    }

    std::vector<TocWord> words_;
    std::size_t at_ = 0;
    ImageSheet sheet_;
    std::int64_t trackFrames_ = 0;  // laid out in the current track so far; -1 unknown
    bool startSet_ = false;
    std::size_t mark_ = 0;  // the current track's INDEX 01 step
};

}  // namespace

ImageSheet ParseTocFile(std::string_view text) {
    // Each call parses with a fresh reader, so no state carries over between tables.
    return TocReader(text).Read();
}

}  // namespace tavr::disc
