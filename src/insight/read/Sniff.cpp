// Signatures of compression and archive formats (see Sniff.h).
#include "Sniff.h"

namespace kestrova::insight {

std::optional<std::string_view> SniffContainer(std::string_view start) {
    struct Signature {
        std::string_view magic;
        std::size_t at;
        std::string_view name;
    };
    static constexpr Signature kSignatures[] = {
        {std::string_view("\x1F\x8B", 2), 0, "gzip"},
        {"PK\x03\x04", 0, "zip"},
        {"PK\x05\x06", 0, "zip"},  // an empty archive
        {"PK\x07\x08", 0, "zip"},  // a spanned one
        {"BZh", 0, "bzip2"},
        {std::string_view("\xFD" "7zXZ\x00", 6), 0, "xz"},
        {"7z\xBC\xAF\x27\x1C", 0, "7z"},
        {"\x28\xB5\x2F\xFD", 0, "zstd"},
        {"ustar", 257, "tar"},
    };
    for (const Signature& s : kSignatures)
        if (start.size() >= s.at + s.magic.size() && start.substr(s.at, s.magic.size()) == s.magic) {
            // bzip2's "BZh" is followed by the block size, '1' to '9'.
            if (s.name == "bzip2" && (start.size() < 4 || start[3] < '1' || start[3] > '9'))
                continue;
            return s.name;
        }
    return std::nullopt;
}

RunTimeError ContainerError(std::string_view path, std::string_view format) {
    return RunTimeError("Cannot read file \"" + std::string(path) + "\". It is a " +
                        std::string(format) + " file, not a text log");
}

}  // namespace kestrova::insight
