#include "editor/FindSearch.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <map>

#include "common/CodePage.h"
#include "common/Text.h"

namespace tavr {

namespace {

// Each byte of the file's code page as the byte that stands for its upper case: texts are
// compared in the form the file holds them, so that a search over every disc decodes only the
// lines it lists. Bytes whose characters share an upper case share a byte ("a" and "A"); the
// byte of an upper case the code page cannot hold ("µ" has "Μ") stands for it alone.
struct Folding {
    std::array<std::uint8_t, 256> byteOf{};
    std::map<char32_t, std::uint8_t> upperCases;
};

const Folding& TheFolding() {
    static const Folding folding = [] {
        Folding f;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const char32_t upper = QChar::toUpper(Cp1252CodePoint(byte));
            f.byteOf[byte] = f.upperCases.try_emplace(upper, byte).first->second;
        }
        return f;
    }();
    return folding;
}

// A disc without a title is never listed; padding is blanks or NULs.
bool Blank(std::string_view field) {
    return std::all_of(field.begin(), field.end(), [](char c) { return c == ' ' || c == '\0'; });
}

std::string Decoded(std::string_view field) {
    return TrimText(Cp1252ToUtf8(field));
}

}  // namespace

std::string UpperText(std::string_view text) {
    QList<uint> characters =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    // The simple mapping: one character for one, never "SS" for "ß".
    for (uint& c : characters)
        c = QChar::toUpper(c);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.data()),
                             characters.size())
        .toStdString();
}

FindText::FindText(std::string_view search) {
    const Folding& folding = TheFolding();
    for (const char32_t c :
         QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size())).toUcs4()) {
        const auto at = folding.upperCases.find(QChar::toUpper(c));
        // No text in the file can hold a character its code page has no byte for.
        if (at == folding.upperCases.end()) {
            possible_ = false;
            return;
        }
        folded_.push_back(static_cast<char>(at->second));
    }
}

// The whole 40-byte field is searched, trailing blanks included; they can only take part in
// a match when the search text itself ends in a blank.
bool FindText::In(std::string_view field) const {
    if (!possible_) return false;
    const Folding& folding = TheFolding();
    std::array<char, kTextLength> folded;
    const std::size_t n = std::min(field.size(), folded.size());
    for (std::size_t i = 0; i < n; ++i)
        folded[i] = static_cast<char>(folding.byteOf[static_cast<std::uint8_t>(field[i])]);
    return std::string_view(folded.data(), n).find(folded_) != std::string_view::npos;
}

std::optional<FoundDisc> MatchDisc(const RecordView& disc, std::int32_t recordNo,
                                   const FindText& search) {
    if (Blank(disc.CDTitle())) return std::nullopt;
    const bool album = disc.CDType() == 0;
    const bool compiled = disc.CDType() == -1;
    bool match = search.In(disc.CDTitle()) || (album && search.In(disc.CDArtist()));
    std::string note;
    if (!search.Empty()) {
        // A count read from a damaged file cannot reach past the record's 39 tracks.
        const int tracks = std::clamp(disc.TrackCount(), 0, kMaxTracks);
        for (int t = 1; t <= tracks; ++t) {
            if (!search.In(disc.TrackTitle(t)) && !(compiled && search.In(disc.TrackArtist(t))))
                continue;
            note += note.empty() ? " [track(s) " : ", ";
            note += TwoDigits(t);
            match = true;
        }
    }
    if (!match) return std::nullopt;
    FoundDisc found;
    found.line = Decoded(disc.CDTitle());
    const std::string artist = Decoded(disc.CDArtist());
    if (album && !artist.empty()) found.line += " (" + artist + ")";
    if (!note.empty()) found.line += note + "]";
    found.recordNo = recordNo;
    found.DiscLength = disc.DiscLength();
    return found;
}

void SortFound(std::vector<FoundDisc>& found) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        keys.emplace_back(UpperText(found[i].line), i);
    std::sort(keys.begin(), keys.end());
    std::vector<FoundDisc> sorted;
    sorted.reserve(found.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(found[key.second]));
    found = std::move(sorted);
}

FindResults FindDiscs(const TitleDatabase& database, std::string_view search) {
    const FindText text(search);
    FindResults results;
    results.token = database.ScanDiscs([&](const RecordView& disc, std::int32_t recordNo) {
        if (auto found = MatchDisc(disc, recordNo, text))
            results.discs.push_back(std::move(*found));
    });
    SortFound(results.discs);
    return results;
}

}  // namespace tavr
