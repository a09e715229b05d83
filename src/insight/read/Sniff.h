#pragma once
// What a file is when it is not text: the signatures that compression and archive formats put
// at the start of a file. A log packed by a rotation job or downloaded as an archive starts with
// one of these; read as text it would give nothing but junk lines.

#include <optional>
#include <string>
#include <string_view>

#include "RunTimeError.h"

namespace kestrova::insight {

// The bytes SniffContainer looks at at most (tar's "ustar" ends at offset 262).
inline constexpr std::size_t SniffBytes = 262;

// The name of the compression or archive format whose signature `start` (the first bytes of a
// file, SniffBytes or all of a shorter file) begins with: "gzip", "zip", "bzip2", "xz", "7z",
// "zstd" or "tar"; none for anything else.
std::optional<std::string_view> SniffContainer(std::string_view start);

// "Cannot read file "%s". It is a %s file, not a text log": the refusal of a file whose
// signature names `format`.
RunTimeError ContainerError(std::string_view path, std::string_view format);

}  // namespace kestrova::insight
