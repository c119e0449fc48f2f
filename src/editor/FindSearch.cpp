#include "editor/FindSearch.h"

#include <QChar>
#include <algorithm>

#include "common/Text.h"

namespace tavr {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Upper-cases text into out and pads it with blanks to `width` characters (0: no padding).
void UpperInto(std::string& out, std::string_view text, int width) {
    out.clear();
    int characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        ++characters;
        if (byte < 0x80) {
            out.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32)
                                                     : static_cast<char>(byte));
            ++i;
            continue;
        }
        // One character of UTF-8; a malformed byte is kept as it stands.
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length == 1 || i + static_cast<std::size_t>(length) > text.size()) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        char32_t c = length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // The simple mapping: one character for one, never "SS" for "ß".
        AppendUtf8(out, QChar::toUpper(c));
        i += static_cast<std::size_t>(length);
    }
    for (; characters < width; ++characters)
        out.push_back(' ');
}

// The field is searched as the whole 40-character field, trailing blanks included; they can
// only take part in a match when the search text itself ends in a blank.
bool FieldHolds(std::string& buffer, std::string_view field, std::string_view search) {
    const bool padded = !search.empty() && search.back() == ' ';
    UpperInto(buffer, field, padded ? kTextLength : 0);
    return buffer.find(search) != std::string::npos;
}

std::string_view TextAt(const std::vector<std::string>& texts, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    return i < texts.size() ? std::string_view(texts[i]) : std::string_view();
}

}  // namespace

std::string UpperText(std::string_view text) {
    std::string out;
    UpperInto(out, text, 0);
    return out;
}

std::optional<FoundDisc> MatchDisc(const DiscTexts& disc, std::string_view search) {
    // A disc without a title is never listed, whatever matches.
    const std::string title = TrimText(disc.CDTitle);
    if (title.empty()) return std::nullopt;
    thread_local std::string buffer;
    const bool album = disc.CDType == 0;
    const bool compiled = disc.CDType == -1;
    bool match = FieldHolds(buffer, disc.CDTitle, search);
    if (!match && album) match = FieldHolds(buffer, disc.CDArtist, search);
    std::string note;
    if (!search.empty()) {
        // A count read from a damaged file cannot reach past the record's 39 tracks.
        const int tracks = std::clamp(disc.TrackCount, 0, kMaxTracks);
        for (int t = 1; t <= tracks; ++t) {
            const bool track =
                FieldHolds(buffer, TextAt(disc.TrackTitles, t), search) ||
                (compiled && FieldHolds(buffer, TextAt(disc.TrackArtists, t), search));
            if (!track) continue;
            note += note.empty() ? " [track(s) " : ", ";
            note += TwoDigits(t);
            match = true;
        }
    }
    if (!match) return std::nullopt;
    FoundDisc found;
    found.line = title;
    const std::string artist = TrimText(disc.CDArtist);
    if (album && !artist.empty()) found.line += " (" + artist + ")";
    if (!note.empty()) found.line += note + "]";
    found.recordNo = disc.recordNo;
    found.DiscLength = disc.DiscLength;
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
    const std::string upper = UpperText(search);
    TitleDatabase::DiscList list = database.ReadDiscTexts();
    FindResults results;
    results.token = list.token;
    for (const DiscTexts& disc : list.discs) {
        if (auto found = MatchDisc(disc, upper)) results.discs.push_back(std::move(*found));
    }
    SortFound(results.discs);
    return results;
}

}  // namespace tavr
