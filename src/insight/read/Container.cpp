// Container signatures (see Container.h).
#include "Container.h"

#include <cstddef>

namespace kestrova::insight {

std::optional<std::string_view> SniffContainer(std::string_view firstBytes) {
    const auto startsWith = [&](std::string_view mark, std::size_t at = 0) {
        return firstBytes.size() >= at + mark.size() && firstBytes.substr(at, mark.size()) == mark;
    };
    using namespace std::string_view_literals;
    // A local file header, the end record of an empty archive, or a spanned archive's mark.
    if (startsWith("PK\x03\x04"sv) || startsWith("PK\x05\x06"sv) || startsWith("PK\x07\x08"sv))
        return "zip";
    if (startsWith("\x1F\x8B\x08"sv)) return "gzip";  // deflate, the one method gzip has
    // "BZh", the block size, then a block's or the stream end's mark: "BZh" alone starts text.
    if (firstBytes.size() >= 10 && startsWith("BZh"sv) && firstBytes[3] >= '1' &&
        firstBytes[3] <= '9' &&
        (startsWith("\x31\x41\x59\x26\x53\x59"sv, 4) ||
         startsWith("\x17\x72\x45\x38\x50\x90"sv, 4)))
        return "bzip2";
    if (startsWith("\xFD"
                   "7zXZ\x00"sv))
        return "xz";
    if (startsWith("\x28\xB5\x2F\xFD"sv)) return "zstd";
    if (startsWith("7z\xBC\xAF\x27\x1C"sv)) return "7z";
    // POSIX "ustar\0" and GNU "ustar  \0" at byte 257 of the first header.
    if (startsWith("ustar\0"sv, 257) || startsWith("ustar  \0"sv, 257)) return "tar";
    return std::nullopt;
}

}  // namespace kestrova::insight
