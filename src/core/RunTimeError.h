#pragma once
// The one error type of the core. It carries the exact text that the user sees in the
// application's error box; the core itself never shows anything.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova {

class RunTimeError : public std::runtime_error {
public:
    explicit RunTimeError(const std::string& message) : std::runtime_error(message) {}
};

// "List index out of bounds (%d)": a line list or a list of pieces asked for an index outside it.
RunTimeError ListIndexError(std::int64_t index);

// "'%s' is not a valid integer value": the text exactly as given.
RunTimeError ConvertError(std::string_view text);

// "Cannot open file "%s". %s": the full path, then the system's description of the cause with
// any trailing blanks, line breaks and periods removed.
RunTimeError OpenError(std::string_view path, std::string_view systemDescription);

// "No mapping for the Unicode character exists in the target multi-byte code page".
RunTimeError NoMappingError();

}  // namespace kestrova
