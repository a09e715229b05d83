#pragma once
// A log file read piece by piece for the summary: only a few megabytes are held at a time, so a
// gigabyte log costs neither a gigabyte of memory nor the time the system takes to hand out a
// gigabyte of fresh pages. Each piece ends at a line break and is decoded on its own, which
// gives the text that decoding the whole file would give: a line break (CR, LF, NUL) is a
// single byte in UTF-8 and in every ANSI code page, never part of a longer sequence. UTF-16 files
// are decoded whole and then handed over in pieces.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "LogLines.h"

namespace kestrova::insight {

// Calls `scan` with the decoded UTF-8 text of `path`, piece by piece in order (each piece whole
// lines, which may start with an empty line), and `report` after each piece with the bytes of
// the file done and in all. Opens as a load does; throws OpenError or NoMappingError (after
// the pieces before the ill-formed one were scanned), ContainerError (before any piece) for a
// file that starts with a compression or archive signature, and whatever `scan` or `report`
// throw.
void FeedFile(const std::string& path, const DecodeOptions& options,
              const std::function<void(std::string_view)>& scan,
              const std::function<void(std::uint64_t done, std::uint64_t total)>& report);

// The length of the longest prefix of `text` that ends with a line break (CR, LF or NUL);
// 0 when it has none.
std::size_t WholeLinesLength(std::string_view text);

}  // namespace kestrova::insight
