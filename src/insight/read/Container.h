#pragma once
// Telling an archive or a compressed log from a plain one by its first bytes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrova::insight {

// The first bytes a container needs to be told (a tar's mark stands at byte 257).
inline constexpr std::size_t kContainerSniffBytes = 512;

// The format whose signature `firstBytes` (the start of a file, up to kContainerSniffBytes)
// begins with: "zip", "gzip", "bzip2", "xz", "zstd", "7z" or "tar"; none for anything else, a
// plain log above all (whose first bytes are text).
std::optional<std::string_view> SniffContainer(std::string_view firstBytes);

}  // namespace kestrova::insight
