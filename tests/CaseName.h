#pragma once
// Readable, ASCII-only names for the cases of parameterised tests (ctest lists them): letters
// and digits stay, every other byte becomes _XX in hexadecimal, so distinct texts keep distinct
// names.

#include <cctype>
#include <string>
#include <string_view>

namespace kestrova::testing_names {

inline std::string CaseName(std::string_view text) {
    if (text.empty()) return "empty";
    static const char digits[] = "0123456789ABCDEF";
    std::string name;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (std::isalnum(byte) && byte < 0x80) {
            name += ch;
        } else {
            name += '_';
            name += digits[byte >> 4];
            name += digits[byte & 0xF];
        }
    }
    return name;
}

}  // namespace kestrova::testing_names
