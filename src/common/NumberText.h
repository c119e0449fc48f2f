// The numeric reading of a text used by settings and display tags.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavr {

// The leading number of a text. Blanks, tabs and line feeds are ignored wherever they stand;
// a sign, digits, a decimal point and an exponent make a decimal number, "&H" and "&O" a
// hexadecimal or octal integer (of 16 bits when it fits in 16, else of 32, so "&HFFFF" is -1
// and "&H80008000" is -2147450880). Whatever follows the number is ignored; a text that does
// not begin with a number reads as 0.
double NumberOfText(std::string_view text);

// Round to the nearest whole number, a half to the even neighbour, then into 16 or 32 bits.
// Values beyond the range saturate instead of wrapping, so a stray "99999" in a setting cannot
// turn into a negative interval.
std::int16_t RoundToInt16(double value);
std::int32_t RoundToInt32(double value);

// The two together, as the settings reader needs them.
inline std::int16_t IntegerOfText(std::string_view text) {
    return RoundToInt16(NumberOfText(text));
}
inline std::int32_t LongOfText(std::string_view text) {
    return RoundToInt32(NumberOfText(text));
}

}  // namespace tavr
