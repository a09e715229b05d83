#pragma once
// The run time's text rules that the views rely on: the ASCII-only case fold, the 1-based
// substring search and the integer conversion of the index boxes. All work on UTF-8 bytes;
// ASCII bytes never occur inside a multi-byte sequence, so each rule is exact on UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

// Folds the ASCII letters a to z to A to Z; every other byte is kept.
std::string UpperCase(std::string_view text);

// UpperCase of one byte.
constexpr char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Whether UpperCase(a) == UpperCase(b), computed without building either copy: the ASCII
// case-insensitive comparison of names (field names, host names, code pages, tokens).
constexpr bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1-based position of the first occurrence of `sub` in `text`, compared byte by byte;
// 0 when it does not occur or when `sub` is empty.
std::size_t Pos(std::string_view sub, std::string_view text);

// Integer conversion of an index box: leading U+0020 spaces, at most one sign, then a decimal
// numeral within the 32-bit range or a hexadecimal numeral after "$", "x", "X", "0x" or "0X" of
// at most FFFFFFFF (read as two's complement; a minus before the prefix negates). Nothing may
// follow the digits. Throws ConvertError(text) otherwise.
std::int32_t StrToInt(std::string_view text);

// Decimal text of an integer: a leading "-" when negative, no leading zeros or spaces.
std::string IntToStr(std::int64_t value);

// Case-folded containment: true when UpperCase(needle) occurs in UpperCase(haystack), i.e.
// Pos(UpperCase(needle), UpperCase(haystack)) > 0, computed without building either copy.
// An empty needle never matches.
class FoldedFinder {
public:
    explicit FoldedFinder(std::string_view needle);
    bool empty() const { return upper_.empty(); }
    const std::string& upperNeedle() const { return upper_; }
    // True when the folded needle occurs in the folded haystack.
    bool containedIn(std::string_view haystack) const;
    // Byte offset of the first folded occurrence in `haystack`, or npos.
    std::size_t find(std::string_view haystack) const;

private:
    std::string upper_;
};

}  // namespace kestrova
