// The ANSI code page of files without a byte-order mark, decoded by glibc's iconv. Calling
// iconv for every character of a gigabyte costs seconds, so set-up asks iconv about every
// single byte (and, for double-byte code pages, every lead and trail byte pair) once and keeps
// its answers in tables; iconv itself then decodes only what the tables cannot (longer
// sequences such as GB18030's four-byte ones, and stateful code pages).

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DecodeSupport.h"

namespace kestrova::detail {

namespace {

constexpr std::size_t Block = std::size_t{1} << 16;  // input bytes decoded between size checks
constexpr std::size_t MaxMapping = 8;                // UTF-8 bytes that a table entry holds

class CodePageDecoder {
public:
    CodePageDecoder() = default;
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;
    ~CodePageDecoder() {
        if (cd_ != Closed) iconv_close(cd_);
    }

    // False when iconv does not know the code page.
    bool Open(const std::string& name) {
        cd_ = iconv_open("UTF-8", name.c_str());
        if (cd_ == Closed) return false;
        Survey();
        return true;
    }

    TextBuffer Decode(TextBuffer& input, std::size_t offset) {
        const auto* p = reinterpret_cast<const unsigned char*>(input.data()) + offset;
        const std::size_t n = input.size() - offset;
        InputRelease release(input, offset);
        Writer out(n + n / 4);
        switch (shape_) {
            case Shape::SingleByte:
                DecodeSingleByte(p, n, out, release);
                break;
            case Shape::AsciiCompatible:
                DecodeMultiByte(p, n, out, release);
                break;
            case Shape::Other:
                Convert(p, n, out);
                break;
        }
        return out.Finish();
    }

private:
    // Single-byte: no byte starts a longer sequence. AsciiCompatible: multi-byte, with ASCII
    // as itself (GBK, GB18030, Big5, Shift_JIS, EUC-*). Other: stateful or not ASCII-based.
    enum class Shape { SingleByte, AsciiCompatible, Other };
    // What iconv made of a byte or a pair of bytes.
    enum class Kind : unsigned char {
        Complete,  // a character: `bytes`
        Invalid,   // the first byte is no character: U+FFFD, go on after it
        Longer,    // the start of a longer sequence (or something odd): ask iconv
    };
    struct Mapping {
        char bytes[MaxMapping];
        unsigned char length = 0;
        Kind kind = Kind::Invalid;
    };
    static inline const iconv_t Closed = reinterpret_cast<iconv_t>(-1);
    static constexpr std::size_t Failed = static_cast<std::size_t>(-1);

    // iconv's answer for `count` bytes alone, flushed, starting from the initial state.
    Mapping Ask(const unsigned char* bytes, std::size_t count) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        std::size_t inLeft = count;
        Mapping m;
        char* out = m.bytes;
        std::size_t outLeft = sizeof m.bytes;
        const bool converted = iconv(cd_, &in, &inLeft, &out, &outLeft) != Failed &&
                               iconv(cd_, nullptr, nullptr, &out, &outLeft) != Failed;
        const int error = errno;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        m.length = static_cast<unsigned char>(sizeof m.bytes - outLeft);
        if (converted && m.length > 0)
            m.kind = Kind::Complete;
        else if (!converted && error == EILSEQ && inLeft == count)
            m.kind = Kind::Invalid;
        else
            m.kind = Kind::Longer;  // EINVAL: incomplete; E2BIG: more than a table entry holds
        if (m.kind == Kind::Invalid) {
            std::memcpy(m.bytes, Replacement, ReplacementSize);
            m.length = ReplacementSize;
        }
        return m;
    }

    void Survey() {
        bool singleByte = true;
        bool asciiIdentity = true;
        for (unsigned b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            single_[b] = Ask(&byte, 1);
            if (single_[b].kind == Kind::Longer) singleByte = false;
            if (b < 0x80 && !(single_[b].kind == Kind::Complete && single_[b].length == 1 &&
                              static_cast<unsigned char>(single_[b].bytes[0]) == b))
                asciiIdentity = false;
        }
        if (asciiIdentity) {
            // All of ASCII in one piece too, which a stateful code page would not keep.
            unsigned char ascii[128];
            for (unsigned b = 0; b < 128; ++b) ascii[b] = static_cast<unsigned char>(b);
            char output[256];
            char* in = reinterpret_cast<char*>(ascii);
            std::size_t inLeft = sizeof ascii;
            char* out = output;
            std::size_t outLeft = sizeof output;
            asciiIdentity = iconv(cd_, &in, &inLeft, &out, &outLeft) != Failed &&
                            iconv(cd_, nullptr, nullptr, &out, &outLeft) != Failed &&
                            sizeof output - outLeft == sizeof ascii &&
                            std::memcmp(output, ascii, sizeof ascii) == 0;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        if (singleByte) {
            shape_ = Shape::SingleByte;
        } else if (asciiIdentity) {
            shape_ = Shape::AsciiCompatible;
            SurveyPairs();
        } else {
            shape_ = Shape::Other;
        }
        asciiIdentity_ = asciiIdentity;
    }

    // Every pair of a lead byte (one that starts a longer sequence) and a trail byte.
    void SurveyPairs() {
        pairs_.assign(128 * 256, Mapping{});
        for (unsigned lead = 0x80; lead < 256; ++lead) {
            if (single_[lead].kind != Kind::Longer) continue;
            for (unsigned trail = 0; trail < 256; ++trail) {
                const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                               static_cast<unsigned char>(trail)};
                pairs_[(lead - 0x80) * 256 + trail] = Ask(pair, 2);
            }
        }
    }

    void DecodeSingleByte(const unsigned char* p, std::size_t n, Writer& out,
                          InputRelease& release) {
        std::size_t i = 0;
        while (i < n) {
            const std::size_t blockEnd = std::min(n, i + Block);
            out.Ensure(MaxMapping * (blockEnd - i));
            char* o = out.Cursor();
            while (i < blockEnd) {
                if (asciiIdentity_) {
                    const std::size_t run = AsciiPrefix(p + i, blockEnd - i);
                    std::memcpy(o, p + i, run);
                    o += run;
                    i += run;
                }
                while (i < blockEnd && (p[i] >= 0x80 || !asciiIdentity_)) {
                    const Mapping& m = single_[p[i++]];
                    std::memcpy(o, m.bytes, MaxMapping);
                    o += m.length;
                }
            }
            out.MoveTo(o);
            release.Consumed(i);
        }
    }

    void DecodeMultiByte(const unsigned char* p, std::size_t n, Writer& out,
                         InputRelease& release) {
        std::size_t i = 0;
        while (i < n) {
            const std::size_t blockEnd = std::min(n, i + Block);
            out.Ensure(MaxMapping * (blockEnd - i + 1));
            char* o = out.Cursor();
            while (i < blockEnd) {
                const std::size_t run = AsciiPrefix(p + i, blockEnd - i);
                std::memcpy(o, p + i, run);
                o += run;
                i += run;
                while (i < blockEnd && p[i] >= 0x80) {
                    const Mapping* m = &single_[p[i]];
                    std::size_t length = 1;
                    if (m->kind == Kind::Longer && i + 1 < n) {
                        m = &pairs_[(p[i] - 0x80) * 256 + p[i + 1]];
                        length = 2;
                    }
                    if (m->kind == Kind::Longer) {
                        // A lead at the very end, or a longer sequence: iconv takes over up to
                        // the next place where a character surely starts.
                        out.MoveTo(o);
                        i = ConvertStretch(p, i, n, out);
                        out.Ensure(MaxMapping * (blockEnd - std::min(i, blockEnd) + 1));
                        o = out.Cursor();
                        continue;
                    }
                    std::memcpy(o, m->bytes, MaxMapping);
                    o += m->length;
                    i += m->kind == Kind::Complete ? length : 1;
                }
            }
            out.MoveTo(o);
            release.Consumed(i);
        }
    }

    // In these code pages every byte of a multi-byte character but the first is either
    // non-ASCII or follows a non-ASCII byte (trail bytes 0x40-0x7E of GBK, Big5 and Shift_JIS;
    // the ASCII digits at positions 2 and 4 of a GB18030 four-byte character). So the second of
    // two ASCII bytes in a row always starts a character. Converts from `from` up to there;
    // returns where it stopped.
    std::size_t ConvertStretch(const unsigned char* p, std::size_t from, std::size_t n,
                               Writer& out) {
        std::size_t end = from + 1;
        while (end < n && (p[end] >= 0x80 || p[end - 1] >= 0x80)) ++end;
        Convert(p + from, end - from, out);
        return end;
    }

    // iconv over [p, p + n): a byte that the code page does not define becomes U+FFFD and
    // conversion goes on after it; an incomplete sequence at the end becomes one U+FFFD. Ends
    // with the converter flushed and back in its initial state.
    void Convert(const unsigned char* p, std::size_t n, Writer& out) {
        char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
        std::size_t inLeft = n;
        out.Ensure(inLeft + inLeft / 2 + 16);
        while (inLeft > 0) {
            char* o = out.Cursor();
            std::size_t outLeft = out.Room();
            const std::size_t result = iconv(cd_, &in, &inLeft, &o, &outLeft);
            out.MoveTo(o);
            if (result != Failed) break;
            const int error = errno;
            if (error == E2BIG) {
                out.Ensure(out.Room() + inLeft + 16);
                continue;
            }
            out.Ensure(ReplacementSize + inLeft + 16);
            out.PutReplacement();
            if (error == EINVAL) break;  // incomplete sequence at the end
            ++in;                        // EILSEQ: skip the offending byte
            --inLeft;
        }
        for (;;) {
            char* o = out.Cursor();
            std::size_t outLeft = out.Room();
            const std::size_t result = iconv(cd_, nullptr, nullptr, &o, &outLeft);
            out.MoveTo(o);
            if (result != Failed || errno != E2BIG) break;
            out.Ensure(out.Room() + 64);
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }

    iconv_t cd_ = Closed;
    Shape shape_ = Shape::Other;
    bool asciiIdentity_ = false;
    Mapping single_[256];
    std::vector<Mapping> pairs_;  // [lead - 0x80][trail], for multi-byte code pages
};

}  // namespace

std::optional<TextBuffer> DecodeCodePage(TextBuffer& input, std::size_t offset,
                                         const std::string& codePage) {
    const auto decoder = std::make_unique<CodePageDecoder>();
    if (!decoder->Open(codePage)) return std::nullopt;
    return decoder->Decode(input, offset);
}

}  // namespace kestrova::detail

namespace kestrova {

std::string AnsiCodePageWarning() {
    const char* setting = std::getenv("KESTROVA_ANSI_CODEPAGE");
    if (setting == nullptr || *setting == '\0' || detail::IsUtf8CodePage(setting)) return {};
    const iconv_t probe = iconv_open("UTF-8", setting);
    if (probe != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(probe);
        return {};
    }
    return std::string("kestrova: KESTROVA_ANSI_CODEPAGE=") + setting +
           " names no code page that iconv knows; files without a byte-order mark are read as "
           "UTF-8\n";
}

}  // namespace kestrova
