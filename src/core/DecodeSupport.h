#pragma once
// Helpers shared by the decoders and the file loader (which validates UTF-8 while the bytes are
// still in the cache from the read).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "LogLines.h"

namespace kestrova::detail {

inline constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
inline constexpr std::size_t ReplacementSize = 3;

// Number of leading bytes of [p, p + n) below 0x80.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t n);

// Checks the UTF-8 sequences of [p, p + n) that start before `limit` (each may run up to n).
// Returns the offset of the first ill-formed one, below `limit`, with `subpart` the length of
// its maximal subpart (what one U+FFFD stands for); or, when all are well-formed, the offset
// after the last one checked, at least `limit`.
std::size_t FindIllFormedUtf8(const unsigned char* p, std::size_t limit, std::size_t n,
                              std::size_t& subpart);

// The code page for unmarked files under these options.
std::string AnsiCodePage(const DecodeOptions& options);

// Whether a code page name means UTF-8 ("UTF-8", "utf8", ...).
bool IsUtf8CodePage(std::string_view name);

// The bytes after `offset` of `input` decoded from a code page by iconv; nothing when iconv
// does not know the code page.
std::optional<TextBuffer> DecodeCodePage(TextBuffer& input, std::size_t offset,
                                         const std::string& codePage);

// Appends decoded text to a TextBuffer through a raw cursor; Ensure() room before writing.
class Writer {
public:
    explicit Writer(std::size_t capacity) {
        buffer_.reserve(std::max<std::size_t>(capacity, 64));
        cursor_ = buffer_.data();
        end_ = cursor_ + buffer_.capacity();
    }

    void Ensure(std::size_t count) {
        if (Room() < count) Grow(count);
    }
    std::size_t Room() const { return static_cast<std::size_t>(end_ - cursor_); }
    char* Cursor() { return cursor_; }
    void MoveTo(char* cursor) { cursor_ = cursor; }
    void Put(const void* bytes, std::size_t count) {
        std::memcpy(cursor_, bytes, count);
        cursor_ += count;
    }
    void PutReplacement() { Put(Replacement, ReplacementSize); }

    TextBuffer Finish() {
        buffer_.resize_uninitialized(static_cast<std::size_t>(cursor_ - buffer_.data()));
        return std::move(buffer_);
    }

private:
    void Grow(std::size_t count) {
        const auto used = static_cast<std::size_t>(cursor_ - buffer_.data());
        buffer_.resize_uninitialized(used);
        buffer_.reserve(std::max(used + count, buffer_.capacity() + buffer_.capacity() / 2));
        cursor_ = buffer_.data() + used;
        end_ = buffer_.data() + buffer_.capacity();
    }

    TextBuffer buffer_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
};

// Gives the input of a decoder back to the system as it is consumed, 8 MiB at a time. The
// output's new pages are then mostly the ones just freed: far cheaper on a virtual machine
// than memory the process never touched, and the peak memory stays near the larger of input
// and output instead of their sum.
class InputRelease {
public:
    InputRelease(TextBuffer& input, std::size_t offset) : input_(input), offset_(offset) {}
    void Consumed(std::size_t count) {
        if (count - released_ < Step) return;
        input_.release_front(offset_ + count);
        released_ = count;
    }

private:
    static constexpr std::size_t Step = std::size_t{8} << 20;
    TextBuffer& input_;
    std::size_t offset_;
    std::size_t released_ = 0;
};

}  // namespace kestrova::detail
