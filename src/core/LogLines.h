#pragma once
// The lines of the loaded log: one contiguous UTF-8 text plus the offset where each line
// starts. No string is made per line; a line is a view of the text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HugePageAllocator.h"
#include "TextBuffer.h"

namespace kestrova {

// Number of lines that every load removes from the front of the list (the W3C header that IIS
// writes: #Software, #Version, #Date, #Fields).
inline constexpr int HeaderLineCount = 4;

// How the system's ANSI code page is chosen for files without a byte-order mark.
struct DecodeOptions {
    // iconv name of the code page; empty means the setting KESTROVA_ANSI_CODEPAGE, else the
    // charset of the process's locale (a plain ASCII "C" locale counts as UTF-8).
    std::string ansiCodePage;
};

// The ANSI code page that DecodeOptions{} stands for in this process.
std::string SystemAnsiCodePage();

// A line for stderr when the setting KESTROVA_ANSI_CODEPAGE names a code page that iconv does
// not know (unmarked files are then read as UTF-8); empty when there is nothing to say.
std::string AnsiCodePageWarning();

// The decoded text of a file, shared by everything that still needs its lines: the line list,
// and the match lists of searches that hold copies of lines.
using SharedText = std::shared_ptr<const TextBuffer>;

// Decodes raw file bytes into UTF-8 by the byte-order mark (EF BB BF UTF-8, strict; FF FE and
// FE FF UTF-16, lone surrogates kept as WTF-8, an odd last byte ignored; anything else the ANSI
// code page, which never fails). Throws NoMappingError() for ill-formed UTF-8 after the UTF-8
// mark and for a UTF-16 mark followed by exactly one byte. May reuse `bytes` in place.
TextBuffer DecodeText(TextBuffer bytes, const DecodeOptions& options = {});

// UTF-16 code units as UTF-8 the way DecodeText decodes a UTF-16 file: a surrogate pair is one
// code point, a lone surrogate is kept as WTF-8.
std::string Utf16ToUtf8(std::u16string_view units);

class TLogLines {
public:
    TLogLines() = default;

    std::int64_t Count() const;
    // Line `index` without its line break; throws ListIndexError(index) outside 0..Count()-1.
    // The view is valid until the list is changed or released.
    std::string_view Line(std::int64_t index) const;
    // Removes line `index`, moving the following lines down; throws ListIndexError outside.
    void Delete(std::int64_t index);
    // The shared text that the lines view (null for an empty list).
    const SharedText& Text() const { return text_; }
    // The lines DropHeader removed, joined with "\n" (empty when none were): the #Fields line
    // among them names the fields of the records that follow.
    const std::string& HeaderText() const { return header_; }
    // Whether the text was cut at a NUL with bytes after it (the rule of SetText): the lines
    // then hold only what stood before the first NUL.
    bool CutAtNul() const { return cutAtNul_; }

    // Replaces the contents with the lines of `text`: a line ends at CR, LF or NUL; one CR and
    // then one LF after it are skipped; the first NUL ends the text.
    void SetText(TextBuffer text);

    // Reads a file: read-only open that lets nobody write the file while it is read, all bytes
    // in one piece, DecodeText, then SetText. On an open error the list is left as it was; on a
    // decoding error it is left empty. Throws OpenError / NoMappingError, and std::bad_alloc
    // (the list left empty) when the process cannot get the memory the file needs
    // (LoadMemoryNeed against AvailableMemory).
    void LoadFromFile(const std::string& path, const DecodeOptions& options = {});

    void Clear();

private:
    using Offsets = std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>>;

    std::uint64_t LineEnd(std::size_t entry) const;
    // Takes a text whose lines were cut into `starts`, the text ending at `end`.
    void Adopt(TextBuffer text, Offsets starts, std::uint64_t end);

    SharedText text_;
    Offsets starts_;  // start of each line, plus the end sentinel
    // End of each line, made only once a line other than the first is deleted: until then a
    // line ends where the next one starts, less the line break.
    Offsets ends_;
    std::int64_t first_ = 0;  // lines removed from the front
    std::string header_;      // kept by DropHeader
    bool cutAtNul_ = false;

    friend void DropHeader(TLogLines& lines);
};

// Removes line 0 HeaderLineCount times, keeping the removed lines as HeaderText(); throws
// ListIndexError(0) when the list runs empty, the lines removed before staying removed (and
// kept).
void DropHeader(TLogLines& lines);

// Reads all bytes of a file with the open rules of LoadFromFile. Throws OpenError.
TextBuffer ReadFileBytes(const std::string& path);

}  // namespace kestrova
