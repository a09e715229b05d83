#pragma once
// The one cutter of a text into lines, for the load of a log and for the insight reader: a line
// ends at a CR, an LF or a NUL, and an LF right after a CR belongs to the CR's break. The two
// differ only in what a NUL does (NulRule). The breaks are found 64 bytes at a time by the vector
// kernels of BreakMasks.h, a span of 4 KiB at a time, so that the span stays in L1 while it is
// cut. No line is copied: a line is an offset pair into the caller's text.

#include <cstddef>
#include <cstdint>

namespace kestrova {

enum class NulRule {
    // The text ends at its first NUL: what stands before it on its line is still a line, nothing
    // after it is read (the load of a log).
    EndsText,
    // A NUL ends only its line, a run of NULs counting as one break: IIS leaves runs of NUL bytes
    // in a log after a crash and goes on writing behind them (the insight reader).
    EndsLine,
};

// A line of the text without its break: bytes [start, end).
struct LineSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool endedByNul = false;  // a NUL, not a CR or an LF, ended it
};

class LineScanner {
public:
    explicit LineScanner(NulRule rule) : rule_(rule) {}

    // The next line of `text`, of which `available` bytes are there, the whole text when
    // `complete`. False when no further line can be cut from these bytes: at the end of a
    // complete text, once a NUL ended the text (EndsText), or, for an incomplete text, until
    // more bytes are there (a break at the last byte there may be a CR LF or a run of NULs).
    // The text may grow, and move, between calls; the bytes already seen must not change.
    bool Next(const char* text, std::uint64_t available, bool complete, LineSpan& line);

    // Whether the text has ended: at a NUL under EndsText, or at the end of a complete text.
    bool stopped() const { return stopped_; }
    // Where the text ends once stopped(): its size, or its first NUL.
    std::uint64_t end() const { return end_; }
    // The bytes consumed so far: the start of the next line.
    std::uint64_t offset() const { return lineStart_; }

private:
    enum class Refilled { Masks, NeedBytes, AtEnd };
    // Finds the breaks of the next span of the text there.
    Refilled Refill(const unsigned char* text, std::uint64_t available, bool complete);

    static constexpr std::size_t SpanBlocks = 64;

    NulRule rule_;
    bool stopped_ = false;
    std::uint64_t end_ = 0;
    std::uint64_t lineStart_ = 0;  // start of the line being cut
    std::uint64_t scanned_ = 0;    // the breaks before this offset are in masks_ or cut
    std::uint64_t spanStart_ = 0;  // text offset of masks_[0]
    std::size_t spanBlocks_ = 0;   // masks in masks_
    std::size_t block_ = 0;        // the mask being cut; its bits of cut breaks are cleared
    std::uint64_t masks_[SpanBlocks];
};

inline bool LineScanner::Next(const char* chars, std::uint64_t available, bool complete,
                              LineSpan& line) {
    const auto* text = reinterpret_cast<const unsigned char*>(chars);
    while (!stopped_) {
        while (block_ < spanBlocks_ && masks_[block_] == 0) ++block_;
        if (block_ == spanBlocks_) {
            const Refilled refilled = Refill(text, available, complete);
            if (refilled == Refilled::Masks) continue;
            if (refilled == Refilled::NeedBytes) return false;
            // A last line without a break.
            stopped_ = true;
            end_ = available;
            if (lineStart_ >= available) return false;
            line = {lineStart_, available, false};
            lineStart_ = available;
            return true;
        }
        const std::uint64_t mask = masks_[block_];
        const std::uint64_t at =
            spanStart_ + 64 * block_ + static_cast<std::uint64_t>(__builtin_ctzll(mask));
        if (at < lineStart_) {  // the LF of a CR LF, or a NUL of a run, already passed
            masks_[block_] = mask & (mask - 1);
            continue;
        }
        const unsigned char c = text[at];
        std::uint64_t next = at + 1;
        if (c == '\0') {
            if (rule_ == NulRule::EndsText) {
                stopped_ = true;
                end_ = at;
                if (at == lineStart_) return false;
                line = {lineStart_, at, true};
                lineStart_ = at;
                return true;
            }
            while (next < available && text[next] == '\0') ++next;
            if (next == available && !complete) return false;  // the run may go on
        } else if (c == '\r') {
            if (next == available && !complete) return false;  // an LF may follow
            if (next < available && text[next] == '\n') ++next;
        }
        masks_[block_] = mask & (mask - 1);
        line = {lineStart_, at, c == '\0'};
        lineStart_ = next;
        return true;
    }
    return false;
}

}  // namespace kestrova
