#include "common/CodePage.h"

#include <gtest/gtest.h>

namespace tavr {
namespace {

TEST(CodePage, RoundTripsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(CodePage, KnownCharacters) {
    EXPECT_EQ(Cp1252ToUtf8("Bj\xF6rk"), "Björk");
    EXPECT_EQ(Cp1252ToUtf8("\x80"), "€");
    EXPECT_EQ(Cp1252ToUtf8("\x93Hi\x94"), "“Hi”");
    EXPECT_EQ(Utf8ToCp1252("Motörhead €5"),
              "Mot\xF6rhead \x80"
              "5");
}

// Plain ASCII is copied in pieces of eight bytes: a character beyond ASCII at any place of a
// field, before, inside or after such a piece, is converted all the same.
TEST(CodePage, AHighByteAnywhereInAFieldIsConverted) {
    const std::string plain(40, 'a');
    EXPECT_EQ(Cp1252ToUtf8(plain), plain);
    for (std::size_t at = 0; at < plain.size(); ++at) {
        std::string field = plain;
        field[at] = '\x80';
        EXPECT_EQ(Cp1252ToUtf8(field), plain.substr(0, at) + "€" + plain.substr(at + 1)) << at;
    }
}

TEST(CodePage, UnrepresentableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1252("日本"), "??");
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");  // truncated sequence
    EXPECT_EQ(Utf8ToCp1252("\xFF"
                           "b"),
              "?b");                    // not a lead byte
    EXPECT_EQ(Utf8ToCp1252("🎵"), "?");  // outside the basic plane
    // Overlong forms: a NUL, an 'A' and a '/' written with more bytes than they need.
    EXPECT_EQ(Utf8ToCp1252("\xC0\x80"
                           "x"),
              "??x");
    EXPECT_EQ(Utf8ToCp1252("\xC1\x81"), "??");
    EXPECT_EQ(Utf8ToCp1252("\xE0\x80\xAF"), "???");
    EXPECT_EQ(Utf8ToCp1252("\xF0\x80\x80\xAF"), "????");
    EXPECT_EQ(Utf8ToCp1252("\xC2\xA0\xE2\x82\xAC"), "\xA0\x80");  // shortest forms stay
}

}  // namespace
}  // namespace tavr
