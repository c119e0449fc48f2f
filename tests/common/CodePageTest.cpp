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
