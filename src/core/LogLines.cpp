#include "LogLines.h"

#include <immintrin.h>

#include <algorithm>
#include <optional>

#include "BreakMasks.h"
#include "DecodeSupport.h"
#include "FileReading.h"
#include "MemoryBudget.h"
#include "RunTimeError.h"

namespace kestrova {

void detail::BreakMasksSse2(const unsigned char* p, std::size_t blocks, std::uint64_t* masks) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, nul));
            mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hit))} << (16 * k);
        }
        masks[block] = mask;
    }
}

__attribute__((target("avx2"))) void detail::BreakMasksAvx2(const unsigned char* p,
                                                            std::size_t blocks,
                                                            std::uint64_t* masks) {
    // A shuffle by the low four bits gives each byte below 0x80 the one break character that
    // has its low four bits (NUL, LF, CR) or 0xFF, and each byte from 0x80 on a 0: a byte is a
    // break exactly when it equals what it looked up.
    const __m256i table =
        _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, -1, '\r', -1, -1,  //
                         0, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, -1, '\r', -1, -1);
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const auto lowMask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, _mm256_shuffle_epi8(table, low))));
        const auto highMask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, _mm256_shuffle_epi8(table, high))));
        masks[block] = lowMask | std::uint64_t{highMask} << 32;
    }
}

bool detail::HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {

using BreakMaskFunction = void (*)(const unsigned char* p, std::size_t blocks,
                                   std::uint64_t* masks);

// The same type as TLogLines::Offsets.
using Offsets = std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>>;

bool IsBreak(unsigned char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// Cuts a text into lines, as far as its bytes are there: a line ends at a CR, an LF or a NUL;
// after it one CR and then one LF are skipped; cutting stops at a NUL (the part of its line
// before it still a line) or at the end of the text.
class LineCutter {
public:
    explicit LineCutter(Offsets& starts) : starts_(starts) {}

    bool stopped() const { return stopped_; }
    // Where the text ends, once stopped: its size, or its first NUL.
    std::uint64_t end() const { return end_; }

    // Cuts at the breaks in whole 64-byte blocks before `to`, of a text of which `available`
    // bytes are there; to < available, so the LF after a CR can be looked at.
    void Advance(const unsigned char* text, std::uint64_t to, std::uint64_t available) {
        static const BreakMaskFunction breakMasks =
            detail::HasAvx2() ? detail::BreakMasksAvx2 : detail::BreakMasksSse2;
        constexpr std::size_t SpanBlocks = 64;  // 4 KiB: the span stays in L1 while it is cut
        std::uint64_t masks[SpanBlocks];
        while (!stopped_ && to >= scanned_ + 64) {
            const auto blocks =
                static_cast<std::size_t>(std::min<std::uint64_t>(SpanBlocks, (to - scanned_) / 64));
            breakMasks(text + scanned_, blocks, masks);
            for (std::size_t block = 0; block < blocks; ++block) {
                const std::uint64_t base = scanned_ + 64 * block;
                for (std::uint64_t mask = masks[block]; mask != 0; mask &= mask - 1) {
                    const auto bit = static_cast<std::uint64_t>(__builtin_ctzll(mask));
                    if (!AtBreak(text, base + bit, available)) return;
                }
            }
            scanned_ += 64 * blocks;
        }
    }

    // All `size` bytes of the text are there: cuts the rest. Returns end().
    std::uint64_t Finish(const unsigned char* text, std::uint64_t size) {
        Advance(text, size, size);
        for (; !stopped_ && scanned_ < size; ++scanned_) {
            if (IsBreak(text[scanned_]) && !AtBreak(text, scanned_, size)) return end_;
        }
        if (!stopped_) {
            if (lineStart_ < size) starts_.push_back(lineStart_);  // a last line without a break
            end_ = size;
            stopped_ = true;
        }
        return end_;
    }

private:
    // A CR, an LF or a NUL at `at`; false when cutting stops there.
    bool AtBreak(const unsigned char* text, std::uint64_t at, std::uint64_t available) {
        if (at < lineStart_) return true;  // the LF of a CR LF, already skipped
        const unsigned char c = text[at];
        if (c == '\0') {
            if (at > lineStart_) starts_.push_back(lineStart_);
            end_ = at;
            stopped_ = true;
            return false;
        }
        starts_.push_back(lineStart_);
        std::uint64_t next = at + 1;
        if (c == '\r' && next < available && text[next] == '\n') ++next;
        lineStart_ = next;
        return true;
    }

    Offsets& starts_;
    std::uint64_t scanned_ = 0;    // breaks before this are cut
    std::uint64_t lineStart_ = 0;  // start of the line being cut
    std::uint64_t end_ = 0;
    bool stopped_ = false;
};

// Reads a file that decodes as UTF-8 (with the UTF-8 mark, or without a mark when the ANSI
// code page is UTF-8) into the line list without a second pass over it: each chunk is
// validated and cut right after its read, while it is still in the cache. The text is then the
// file's bytes themselves, less the mark. Anything else (UTF-16, other code pages, UTF-8 that
// is ill-formed) is left to DecodeText and SetText after the read.
class ReadScanner {
public:
    ReadScanner(bool ansiIsUtf8, std::size_t sizeHint) : ansiIsUtf8_(ansiIsUtf8), cutter_(starts_) {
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

        if (atEnd)
            cutter_.Finish(text, available);
        else if (available > 0)
            cutter_.Advance(text, available - 1, available);

        // A sequence that starts before the limit is there whole.
        std::uint64_t limit = atEnd ? available : available - std::min<std::uint64_t>(available, 3);
        // Without the mark, ill-formed bytes after the first NUL do not matter.
        if (mode_ == Mode::Lenient && cutter_.stopped()) limit = std::min(limit, cutter_.end());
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
        return (mode_ == Mode::Strict || mode_ == Mode::Lenient) && cutter_.stopped();
    }
    std::size_t Offset() const { return offset_; }
    std::uint64_t End() const { return cutter_.end(); }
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
    LineCutter cutter_;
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
    if (end < text.size()) {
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
    LineCutter cutter(starts);
    const std::uint64_t end =
        cutter.Finish(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    Adopt(std::move(text), std::move(starts), end);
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
