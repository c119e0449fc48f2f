// The Find dialog's search: every disc whose title, artist, or track titles or artists hold a
// piece of text, as list lines sorted without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "titledb/DiscRecord.h"
#include "titledb/TitleDatabase.h"

namespace tavr {

struct FoundDisc {
    std::string line;  // "Blue (Band) [track(s) 03, 11]"
    std::int32_t recordNo = 0;
    std::int32_t DiscLength = 0;  // to find the disc again if the file changed meanwhile
};

// Upper case one character at a time, so that every character keeps its place and a text
// keeps its length ("ß" stays "ß").
std::string UpperText(std::string_view text);

// A search text (UTF-8) without regard to case, as the file's texts are compared with it.
class FindText {
  public:
    explicit FindText(std::string_view search);
    bool Empty() const { return possible_ && folded_.empty(); }
    // True when a field as the file holds it (Windows-1252) holds the text.
    bool In(std::string_view field) const;

  private:
    std::string folded_;    // one byte per character, each standing for its upper case
    bool possible_ = true;  // false: a character no field can hold
};

// The line of one disc for the search, or nothing when the disc is not listed: it has no
// title, or nothing of it holds the text.
std::optional<FoundDisc> MatchDisc(const RecordView& disc, std::int32_t recordNo,
                                   const FindText& search);

// Sorted without regard to case; discs with the same line keep their record order.
void SortFound(std::vector<FoundDisc>& found);

// The whole search over one pass through the file, sorted once.
struct FindResults {
    ChangeToken token;  // the file the record numbers belong to
    std::vector<FoundDisc> discs;
};
FindResults FindDiscs(const TitleDatabase& database, std::string_view search);

}  // namespace tavr
