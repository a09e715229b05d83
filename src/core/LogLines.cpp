#include "LogLines.h"

#include <algorithm>
#include <optional>

#include "DecodeSupport.h"
#include "FileReading.h"
#include "LineScanner.h"
#include "MemoryBudget.h"
#include "RunTimeError.h"

namespace kestrova {

namespace {

// The same type as TLogLines::Offsets.
using Offsets = std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>>;

// The starts of the lines that `scanner` can cut from the bytes there, added to `starts`.
void CutLines(LineScanner& scanner, const unsigned char* text, std::uint64_t available,
              bool complete, Offsets& starts) {
    LineSpan line;
    while (scanner.Next(reinterpret_cast<const char*>(text), available, complete, line))
        starts.push_back(line.start);
}

// Reads a file that decodes as UTF-8 (with the UTF-8 mark, or without a mark when the ANSI
// code page is UTF-8) into the line list without a second pass over it: each chunk is
// validated and cut right after its read, while it is still in the cache. The text is then the
// file's bytes themselves, less the mark. Anything else (UTF-16, other code pages, UTF-8 that
// is ill-formed) is left to DecodeText and SetText after the read.
class ReadScanner {
public:
    ReadScanner(bool ansiIsUtf8, std::size_t sizeHint) : ansiIsUtf8_(ansiIsUtf8) {
        starts_.reserve(sizeHint / 64 + 2);  // see SetText
    }
    ReadScanner(const ReadScanner&) = delete;
    ReadScanner& operator=(const ReadScanner&) = delete;

    // `bytes` holds the bytes read so far, all of the file when `atEnd`.
    void Scan(const TextBuffer& bytes, bool atEnd) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        if (mode_ == Mode::Undecided) Decide(data, bytes.size(), atEnd);
        if (mode_ != Mode::Strict && mode_ != Mode::Lenient) return;
        const unsigned char* text = data + offset_;
        const std::uint64_t available = bytes.size() - offset_;

        CutLines(scanner_, text, available, atEnd, starts_);

        // A sequence that starts before the limit is there whole.
        std::uint64_t limit = atEnd ? available : available - std::min<std::uint64_t>(available, 3);
        // Without the mark, ill-formed bytes after the first NUL do not matter.
        if (mode_ == Mode::Lenient && scanner_.stopped()) limit = std::min(limit, scanner_.end());
        if (limit > validated_) {
            std::size_t subpart = 0;
            const std::uint64_t checked =
                validated_ + detail::FindIllFormedUtf8(text + validated_, limit - validated_,
                                                       available - validated_, subpart);
            if (checked < limit)
                Abandon();
            else
                validated_ = checked;
        }
    }

    // After the read: whether the lines were cut; then the text starts at Offset() and ends
    // at End().
    bool Cut() const {
        return (mode_ == Mode::Strict || mode_ == Mode::Lenient) && scanner_.stopped();
    }
    std::size_t Offset() const { return offset_; }
    std::uint64_t End() const { return scanner_.end(); }
    Offsets TakeStarts() { return std::move(starts_); }

private:
    enum class Mode { Undecided, Strict, Lenient, Other };

    void Decide(const unsigned char* p, std::size_t size, bool atEnd) {
        if (size < 3 && !atEnd) return;
        if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            mode_ = Mode::Strict;
            offset_ = 3;
        } else if (size >= 2 &&
                   ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            mode_ = Mode::Other;
        } else {
            mode_ = ansiIsUtf8_ ? Mode::Lenient : Mode::Other;
        }
        if (mode_ == Mode::Other) Abandon();
    }

    void Abandon() {
        mode_ = Mode::Other;
        Offsets().swap(starts_);
    }

    bool ansiIsUtf8_;
    Mode mode_ = Mode::Undecided;
    std::size_t offset_ = 0;  // length of the mark
    std::uint64_t validated_ = 0;
    Offsets starts_;
    LineScanner scanner_{NulRule::EndsText};
};

}  // namespace

std::int64_t TLogLines::Count() const {
    return starts_.empty() ? 0 : static_cast<std::int64_t>(starts_.size()) - 1 - first_;
}

std::uint64_t TLogLines::LineEnd(std::size_t entry) const {
    if (!ends_.empty()) return ends_[entry];
    // Up to the next line's start, less the CR, LF or CR LF that ended this line.
    const char* text = text_->data();
    const std::uint64_t start = starts_[entry];
    std::uint64_t end = starts_[entry + 1];
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    return end;
}

std::string_view TLogLines::Line(std::int64_t index) const {
    if (index < 0 || index >= Count()) throw ListIndexError(index);
    const auto entry = static_cast<std::size_t>(first_ + index);
    const std::uint64_t start = starts_[entry];
    return {text_->data() + start, static_cast<std::size_t>(LineEnd(entry) - start)};
}

void TLogLines::Delete(std::int64_t index) {
    if (index < 0 || index >= Count()) throw ListIndexError(index);
    if (index == 0) {
        ++first_;
    } else {
        // Without its neighbour a line no longer ends where the next one starts: keep the ends.
        if (ends_.empty()) {
            Offsets ends(starts_.size() - 1);
            for (auto entry = static_cast<std::size_t>(first_); entry < ends.size(); ++entry)
                ends[entry] = LineEnd(entry);
            ends_ = std::move(ends);
        }
        const auto entry = static_cast<std::ptrdiff_t>(first_ + index);
        starts_.erase(starts_.begin() + entry);
        ends_.erase(ends_.begin() + entry);
    }
    if (Count() == 0) Clear();
}

void TLogLines::Adopt(TextBuffer text, Offsets starts, std::uint64_t end) {
    Clear();
    if (starts.empty()) return;
    starts.push_back(end);
    cutAtNul_ = end < text.size();
    if (cutAtNul_) {
        // Everything after the first NUL is no part of the text.
        text.resize_uninitialized(static_cast<std::size_t>(end));
        text.shrink_to_fit();
    }
    starts_ = std::move(starts);
    text_ = std::make_shared<const TextBuffer>(std::move(text));
}

void TLogLines::SetText(TextBuffer text) {
    Clear();
    Offsets starts;
    // Room for lines of 64 bytes on average: W3C lines are longer, and the part of the
    // reservation that stays unused is never touched, so it costs address space only.
    starts.reserve(text.size() / 64 + 2);
    LineScanner scanner(NulRule::EndsText);
    CutLines(scanner, reinterpret_cast<const unsigned char*>(text.data()), text.size(), true,
             starts);
    Adopt(std::move(text), std::move(starts), scanner.end());
}

void TLogLines::LoadFromFile(const std::string& path, const DecodeOptions& options) {
    const bool ansiIsUtf8 = detail::IsUtf8CodePage(detail::AnsiCodePage(options));
    TextBuffer bytes;
    std::optional<ReadScanner> scanner;
    {
        detail::OpenedFile file(path);  // an open error leaves the list as it was
        Clear();
        // A file that cannot fit fails here, as a read that fails does, not later at the hands
        // of the system.
        RequireMemory(LoadMemoryNeed(file.SizeHint(), file.StartsWithUtf16Mark() || !ansiIsUtf8));
        scanner.emplace(ansiIsUtf8, file.SizeHint());
        bytes.reserve(file.SizeHint() + 1);  // one byte more: the read that meets the end
        // Chunks of 1 MiB: each is validated and cut while it is in the processor's cache.
        file.ReadAll(bytes, std::size_t{1} << 20,
                     [&scanner](const TextBuffer& sofar) { scanner->Scan(sofar, false); });
    }
    scanner->Scan(bytes, true);
    if (scanner->Cut()) {
        bytes.erase_front(scanner->Offset());
        const std::uint64_t end = scanner->End();
        Adopt(std::move(bytes), scanner->TakeStarts(), end);
        return;
    }
    scanner.reset();
    SetText(DecodeText(std::move(bytes), options));
}

void TLogLines::Clear() {
    text_.reset();
    Offsets().swap(starts_);
    Offsets().swap(ends_);
    first_ = 0;
    std::string().swap(header_);
    cutAtNul_ = false;
}

void DropHeader(TLogLines& lines) {
    std::string header;
    // Set on every way out: removing the last line clears the list, header included.
    struct Keep {
        TLogLines& lines;
        std::string& header;
        ~Keep() { lines.header_ = std::move(header); }
    } keep{lines, header};
    for (int removed = 0; removed < HeaderLineCount; ++removed) {
        if (lines.Count() > 0) {
            if (removed > 0) header += '\n';
            header += lines.Line(0);
        }
        lines.Delete(0);
    }
}

}  // namespace kestrova
