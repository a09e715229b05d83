// Fuzz target: the integer conversion of the index boxes, against a reference written here
// from the rules alone.
//
// Rules: any number of leading spaces (U+0020 only); at most one sign; then a decimal numeral
// within the 32-bit range, or "$", "x", "X", "0x" or "0X" and a hexadecimal numeral of at most
// FFFFFFFF (read as two's complement, a minus before the prefix negating it); nothing after the
// digits. Anything else fails with "'<text>' is not a valid integer value", the text as given.
// Both must give the same value or the same error. The decimal text of every value read must
// convert back to it.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "RunTimeError.h"
#include "TextRules.h"

namespace {

using namespace kestrova;
using fuzz::Shown;

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    const std::string_view digits = "0123456789abcdef";
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t at = digits.find(lower);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The value, by the rules above; nothing when the text is no integer.
std::optional<std::int32_t> Reference(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    bool hex = false;
    for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            hex = true;
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    if (rest.empty()) return std::nullopt;
    for (const char c : rest) {
        if (hex ? HexValue(c) < 0 : !IsDecimalDigit(c)) return std::nullopt;
    }
    // Leading zeros add nothing; what is left must fit in the digits of the largest value.
    while (rest.size() > 1 && rest.front() == '0') rest.remove_prefix(1);
    if (rest.size() > (hex ? 8u : 10u)) return std::nullopt;

    std::uint64_t magnitude = 0;
    for (const char c : rest)
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(hex ? HexValue(c) : c - '0');
    if (hex) {
        // Eight hexadecimal digits are 32 bits of two's complement; the minus negates them
        // modulo 2^32.
        const std::uint64_t bits = negative ? (std::uint64_t{1} << 32) - magnitude : magnitude;
        const std::uint64_t low = bits & 0xFFFFFFFFu;
        return static_cast<std::int32_t>(low >= 0x80000000u ? static_cast<std::int64_t>(low) - (std::int64_t{1} << 32)
                                                            : static_cast<std::int64_t>(low));
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> want = Reference(text);

    std::optional<std::int32_t> got;
    std::string error;
    try {
        got = StrToInt(text);
    } catch (const RunTimeError& e) {
        error = e.what();
    }

    if (want) {
        CHECK(got == want, "StrToInt " + Shown(text) + " gave " +
                               (got ? std::to_string(*got) : "the error " + Shown(error)) +
                               ", want " + std::to_string(*want));
        const std::string decimal = IntToStr(*got);
        CHECK(decimal == std::to_string(*got), "IntToStr " + std::to_string(*got) + " gave " + decimal);
        CHECK(StrToInt(decimal) == *got, "StrToInt does not read back " + decimal);
    } else {
        // The message carries the text exactly; what() is a C string and so stops at a NUL
        // that the text holds.
        std::string message = "'" + std::string(text) + "' is not a valid integer value";
        message = message.substr(0, message.find('\0'));
        CHECK(!got && error == message,
              "StrToInt " + Shown(text) + " gave " +
                  (got ? std::to_string(*got) : "the error " + Shown(error)) +
                  ", want the error " + Shown(message));
    }

    // The same digits as a 64-bit value through IntToStr.
    if (size >= 8) {
        std::int64_t value = 0;
        std::memcpy(&value, data, sizeof value);
        CHECK(IntToStr(value) == std::to_string(value), "IntToStr " + std::to_string(value));
    }
    return 0;
}
