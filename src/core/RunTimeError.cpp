#include "RunTimeError.h"

#include <string>

namespace kestrova {

RunTimeError ListIndexError(std::int64_t index) {
    return RunTimeError("List index out of bounds (" + std::to_string(index) + ")");
}

RunTimeError ConvertError(std::string_view text) {
    return RunTimeError("'" + std::string(text) + "' is not a valid integer value");
}

RunTimeError OpenError(std::string_view path, std::string_view systemDescription) {
    // The system's texts may end in a period or a line break; the message supplies its own.
    std::size_t end = systemDescription.size();
    while (end > 0) {
        const char c = systemDescription[end - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '.') break;
        --end;
    }
    return RunTimeError("Cannot open file \"" + std::string(path) + "\". " +
                        std::string(systemDescription.substr(0, end)));
}

RunTimeError NoMappingError() {
    return RunTimeError(
        "No mapping for the Unicode character exists in the target multi-byte code page");
}

}  // namespace kestrova
