/*
 * Turns text into numbers as the header describes. NumberOfText first drops every blank, tab and
 * line feed, then hands an "&H" or "&O" form to RadixNumber, or copies the longest decimal prefix
 * into a buffer for strtod, with the exponent letter rewritten as 'e'. RoundHalfEven then turns
 * the resulting double into a saturated 16- or 32-bit integer, which is what IntegerOfText and
 * LongOfText chain together.
 */
#include "common/NumberText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tavr {

namespace {

bool IsIgnorable(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Reads a "&H" or "&O" integer from the squeezed text, starting after the two marker
// characters.
double RadixNumber(const std::string& s, std::size_t pos, int radix) {
    // The value is cut back to 32 bits after each digit, so value * 16 + 15 always fits in 64
    // bits.
    std::uint64_t value = 0;
    bool any = false;
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || digit >= radix) break;
        any = true;
        value = value * radix + static_cast<std::uint64_t>(digit);
        // For example, "&H123456789" keeps 0x23456789 once the ninth digit is added.
        if (value > 0xFFFFFFFFull) value &= 0xFFFFFFFFull;  // overflow: keep the low 32 bits
    }
    // "&H" with no digits, or "&HZ", reads as 0.
    if (!any) return 0;
    // From 0x8000 to 0xFFFF the value is reread as a signed 16-bit number, so "&H8000" gives
    // -32768, while "&H10000" gives 65536 through the 32-bit branch.
    if (value <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

double NumberOfText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (!IsIgnorable(c)) s.push_back(c);
    }
    // An '&' followed by any other letter, such as "&X1", reads as 0. A lone "&" fails the size
    // test and reads as 0 through the decimal path, because it has no digits.
    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'H' || s[1] == 'h') return RadixNumber(s, 2, 16);
        if (s[1] == 'O' || s[1] == 'o') return RadixNumber(s, 2, 8);
        return 0;
    }

    // Take the longest prefix of the form [sign] digits [. digits] [(E|D) [sign] digits].
    std::size_t pos = 0;
    // Because the text is already squeezed, "1 2" collects "12" and reads 12.
    std::string number;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) number.push_back(s[pos++]);
    // A digit on either side of the point is enough, so ".5" reads 0.5, while "-" or "." alone
    // reads 0.
    bool mantissa = false;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        number.push_back(s[pos++]);
        mantissa = true;
    }
    if (pos < s.size() && s[pos] == '.') {
        number.push_back(s[pos++]);
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            number.push_back(s[pos++]);
            mantissa = true;
        }
    }
    if (!mantissa) return 0;
    // The exponent is kept only when it has digits, so "12E" and "12E+" read 12. 'D' becomes 'e'
    // because strtod does not know it, so "1D3" reads 1000.
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E' || s[pos] == 'd' || s[pos] == 'D')) {
        std::size_t exp = pos + 1;
        std::string exponent = "e";
        if (exp < s.size() && (s[exp] == '+' || s[exp] == '-')) exponent.push_back(s[exp++]);
        bool digits = false;
        while (exp < s.size() && std::isdigit(static_cast<unsigned char>(s[exp]))) {
            exponent.push_back(s[exp++]);
            digits = true;
        }
        if (digits) number += exponent;
    }
    // The buffer holds only validated characters, so strtod never sees hex or "inf" forms. An
    // overflow such as "1E999" yields infinity, which is returned as 0.
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0;
}

namespace {

template <typename Int>
Int RoundHalfEven(double value) {
    // NaN has no order, so it is caught here. Infinities fall into the saturating branches below.
    if (std::isnan(value)) return 0;
    // Halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and -2.5 becomes -2.
    const double rounded = std::nearbyint(value);  // default FE_TONEAREST: half to even
    // The checks use the rounded value, so 40000.0 gives 32767 for 16 bits and -1e10 gives the
    // 32-bit minimum. Both limits are exact as doubles.
    if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(rounded);
}

}  // namespace

std::int16_t RoundToInt16(double value) {
    return RoundHalfEven<std::int16_t>(value);
}
std::int32_t RoundToInt32(double value) {
    return RoundHalfEven<std::int32_t>(value);
}

}  // namespace tavr
