#pragma once
// A log read piece by piece for the summary: only a few megabytes are held at a time, so a
// gigabyte log costs neither a gigabyte of memory nor the time the system takes to hand out a
// gigabyte of fresh pages. Each piece ends at a line break and is decoded on its own, which
// gives the text that decoding the whole log would give: a line break (CR, LF, NUL) is a
// single byte in UTF-8 and in every ANSI code page, never part of a longer sequence. UTF-16 logs
// are decoded whole and then handed over in pieces.
//
// The bytes come from a ByteSource: a plain file (FeedFile), or a member of an archive as it is
// unpacked (ArchiveFeed.h). Both go through the same cutting and decoding (FeedPieces).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "LogLines.h"
#include "TextBuffer.h"

namespace kestrova::insight {

// The bytes of one log, read in order.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads at most `size` bytes into `into`; 0 at the end. Throws when the bytes cannot be read.
    virtual std::size_t Read(char* into, std::size_t size) = 0;
    // The bytes in all as far as known now; 0 when not known.
    virtual std::uint64_t SizeHint() const = 0;
};

// Receives a piece of decoded UTF-8 text (whole lines, which may start with an empty line; empty
// when the call only tells progress) with the source bytes done and in all after it, and gives
// back a buffer for the pieces to come (the same one emptied, or any other).
using PieceSink =
    std::function<TextBuffer(TextBuffer text, std::uint64_t done, std::uint64_t total)>;

// Cuts and decodes the bytes of `source` into pieces for `sink`, in order. A line longer than
// kLongestLine (no log record is) is handed over in parts of that length, cut at a UTF-8
// character boundary, each then read as a line of its own: the memory stays bounded whatever
// the bytes, an archive member that unpacks to gigabytes of one line included. Throws
// NoMappingError (after the pieces before the ill-formed one were handed over), whatever `source`
// throws (the unfinished last line then not handed over) and whatever `sink` throws.
void FeedPieces(ByteSource& source, const DecodeOptions& options, const PieceSink& sink);

inline constexpr std::size_t kLongestLine = std::size_t{16} << 20;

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
