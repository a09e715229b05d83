// Decoding of a log file's bytes into UTF-8: by the byte-order mark, else by the ANSI code
// page. Logs are overwhelmingly ASCII, so every decoder moves ASCII in 16-byte steps and
// spends per-character work only on the rest.

#include <emmintrin.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "LogLines.h"
#include "RunTimeError.h"

namespace kestrova {

namespace {

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::size_t ReplacementSize = 3;
constexpr std::size_t Block = std::size_t{1} << 16;  // input bytes decoded between size checks

// Appends to a TextBuffer through a raw cursor; Ensure() before writing.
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
        const std::size_t used = static_cast<std::size_t>(cursor_ - buffer_.data());
        buffer_.resize_uninitialized(used);
        buffer_.reserve(std::max(used + count, buffer_.capacity() + buffer_.capacity() / 2));
        cursor_ = buffer_.data() + used;
        end_ = buffer_.data() + buffer_.capacity();
    }

    TextBuffer buffer_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
};

// Number of leading bytes of [p, p + n) below 0x80.
std::size_t AsciiPrefix(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
    for (; i + 16 <= n; i += 16) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// Length of the well-formed UTF-8 sequence at p (Unicode table 3-7: no overlongs, no
// surrogates, nothing above U+10FFFF), or 0 when it is ill-formed; then `subpart` is the length
// of its maximal subpart, the bytes that one U+FFFD stands for.
std::size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end,
                               std::size_t& subpart) {
    const unsigned lead = p[0];
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    unsigned low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        subpart = 1;
        return 0;
    }
    const std::size_t available = static_cast<std::size_t>(end - p);
    std::size_t length = 1;
    if (available > 1 && p[1] >= low && p[1] <= high) {
        length = 2;
        while (length < need && length < available && (p[length] & 0xC0) == 0x80) ++length;
    }
    if (length == need) return need;
    subpart = length;
    return 0;
}

// Offset of the first ill-formed sequence in [p, p + n), or n when all of it is UTF-8.
std::size_t FindIllFormedUtf8(const unsigned char* p, std::size_t n, std::size_t& subpart) {
    std::size_t i = 0;
    while (i < n) {
        i += AsciiPrefix(p + i, n - i);
        while (i < n && p[i] >= 0x80) {
            const std::size_t length = Utf8SequenceLength(p + i, p + n, subpart);
            if (length == 0) return i;
            i += length;
        }
    }
    return n;
}

// The ANSI code page UTF-8: well-formed text is kept as it is, in place; each maximal subpart
// of an ill-formed sequence becomes one U+FFFD.
TextBuffer DecodeUtf8Lenient(TextBuffer bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t subpart = 0;
    std::size_t bad = FindIllFormedUtf8(p, n, subpart);
    if (bad == n) return bytes;

    Writer out(n + n / 8);
    std::size_t i = 0;
    for (;;) {
        out.Ensure(bad - i + ReplacementSize);
        out.Put(p + i, bad - i);
        if (bad == n) break;
        out.PutReplacement();
        i = bad + subpart;
        bad = i + FindIllFormedUtf8(p + i, n - i, subpart);
    }
    return out.Finish();
}

char* PutCodePoint(char* o, unsigned cp) {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | (cp >> 6));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Also the lone surrogates D800-DFFF, in the generalized form (WTF-8) that keeps them.
        *o++ = static_cast<char>(0xE0 | (cp >> 12));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return o;
}

// UTF-16 after its mark: `n` bytes, an odd last one ignored. Surrogate pairs become one code
// point; a surrogate without its partner is kept as WTF-8 so no data is lost.
TextBuffer DecodeUtf16(const unsigned char* p, std::size_t n, bool bigEndian) {
    const std::size_t units = n / 2;
    const auto unitAt = [p, bigEndian](std::size_t k) -> unsigned {
        const unsigned first = p[2 * k], second = p[2 * k + 1];
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    const __m128i nonAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();

    Writer out(units + units / 8);
    std::size_t i = 0;
    while (i < units) {
        const std::size_t blockEnd = std::min(units, i + Block);
        out.Ensure(3 * (blockEnd - i) + 8);  // at most 3 bytes per unit, 4 per pair
        char* o = out.Cursor();
        while (i < blockEnd) {
            if (i + 8 <= blockEnd) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
                if (bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
                const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(v, nonAsciiBits), zero);
                if (_mm_movemask_epi8(high) == 0xFFFF) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
                    o += 8;
                    i += 8;
                    continue;
                }
            }
            // Eight units (or the block's rest) one at a time; a pair may reach one further.
            const std::size_t groupEnd = std::min(blockEnd, i + 8);
            while (i < groupEnd) {
                unsigned unit = unitAt(i++);
                if (unit >= 0xD800 && unit <= 0xDBFF && i < units) {
                    const unsigned low = unitAt(i);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        ++i;
                    }
                }
                o = PutCodePoint(o, unit);
            }
        }
        out.MoveTo(o);
    }
    return out.Finish();
}

bool IsUtf8Name(std::string_view name) {
    std::string folded;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return folded == "UTF8";
}

// A code page decoded by glibc's iconv. Set-up asks iconv about every single byte to learn
// the code page's shape:
// - single-byte (no byte starts a longer sequence): a 256-entry table of iconv's answers;
// - multi-byte with ASCII as itself (GBK, GB18030, Big5, Shift_JIS, EUC-*): ASCII runs are
//   copied, only the stretches between them go through iconv;
// - anything else (stateful or not ASCII-based): iconv on all of it.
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

    TextBuffer Decode(const unsigned char* p, std::size_t n) {
        switch (shape_) {
            case Shape::SingleByte: return DecodeSingleByte(p, n);
            case Shape::AsciiCompatible: return DecodeAsciiCompatible(p, n);
            case Shape::Other: break;
        }
        Writer out(n + n / 2);
        Convert(p, n, out);
        return out.Finish();
    }

private:
    enum class Shape { SingleByte, AsciiCompatible, Other };
    struct Mapping {
        char bytes[8];
        unsigned char length;
    };
    static inline const iconv_t Closed = reinterpret_cast<iconv_t>(-1);
    static constexpr std::size_t Failed = static_cast<std::size_t>(-1);

    // iconv's answer for `count` bytes alone, flushed: 0 with the output, or the errno.
    int ConvertAlone(const unsigned char* bytes, std::size_t count, char* output,
                     std::size_t capacity, std::size_t& length) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        std::size_t inLeft = count;
        char* out = output;
        std::size_t outLeft = capacity;
        int error = 0;
        if (iconv(cd_, &in, &inLeft, &out, &outLeft) == Failed ||
            iconv(cd_, nullptr, nullptr, &out, &outLeft) == Failed)
            error = errno;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        length = capacity - outLeft;
        return error;
    }

    void Survey() {
        bool singleByte = true;
        asciiIdentity_ = true;
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned char byte = static_cast<unsigned char>(b);
            Mapping& m = table_[b];
            std::size_t length = 0;
            const int error = ConvertAlone(&byte, 1, m.bytes, sizeof m.bytes, length);
            if (error == EINVAL || error == E2BIG) singleByte = false;  // starts a sequence
            if (error == 0 && length > 0) {
                m.length = static_cast<unsigned char>(length);
            } else {
                std::memcpy(m.bytes, Replacement, ReplacementSize);
                m.length = ReplacementSize;
            }
            if (b < 0x80 && !(m.length == 1 && static_cast<unsigned char>(m.bytes[0]) == b))
                asciiIdentity_ = false;
        }
        if (asciiIdentity_) {
            // All of ASCII in one piece too, which a stateful code page would not keep.
            unsigned char ascii[128];
            char output[256];
            for (unsigned b = 0; b < 128; ++b) ascii[b] = static_cast<unsigned char>(b);
            std::size_t length = 0;
            asciiIdentity_ = ConvertAlone(ascii, 128, output, sizeof output, length) == 0 &&
                             length == 128 && std::memcmp(ascii, output, 128) == 0;
        }
        shape_ = singleByte ? Shape::SingleByte
                            : asciiIdentity_ ? Shape::AsciiCompatible : Shape::Other;
    }

    TextBuffer DecodeSingleByte(const unsigned char* p, std::size_t n) {
        Writer out(n + n / 4);
        std::size_t i = 0;
        while (i < n) {
            const std::size_t blockEnd = std::min(n, i + Block);
            out.Ensure(sizeof(Mapping::bytes) * (blockEnd - i));
            char* o = out.Cursor();
            while (i < blockEnd) {
                if (asciiIdentity_) {
                    const std::size_t run = AsciiPrefix(p + i, blockEnd - i);
                    std::memcpy(o, p + i, run);
                    o += run;
                    i += run;
                }
                while (i < blockEnd && (p[i] >= 0x80 || !asciiIdentity_)) {
                    const Mapping& m = table_[p[i++]];
                    std::memcpy(o, m.bytes, sizeof m.bytes);
                    o += m.length;
                }
            }
            out.MoveTo(o);
        }
        return out.Finish();
    }

    // In these code pages every byte of a multi-byte character but the first is either
    // non-ASCII or follows a non-ASCII byte (trail bytes 0x40-0x7E of GBK, Big5 and Shift_JIS;
    // the ASCII digits at positions 2 and 4 of a GB18030 four-byte character). So the second of
    // two ASCII bytes in a row always starts a character, and the text can be cut there.
    TextBuffer DecodeAsciiCompatible(const unsigned char* p, std::size_t n) {
        Writer out(n + n / 4);
        std::size_t i = 0;
        while (i < n) {
            const std::size_t run = AsciiPrefix(p + i, n - i);
            out.Ensure(run);
            out.Put(p + i, run);
            i += run;
            if (i == n) break;
            std::size_t stretchEnd = i + 1;
            while (stretchEnd < n && (p[stretchEnd] >= 0x80 || p[stretchEnd - 1] >= 0x80))
                ++stretchEnd;
            Convert(p + i, stretchEnd - i, out);
            i = stretchEnd;
        }
        return out.Finish();
    }

    // iconv over [p, p + n) into `out`: a byte that the code page does not define becomes
    // U+FFFD and conversion goes on after it; an incomplete sequence at the end becomes one
    // U+FFFD. Ends with the converter flushed and back in its initial state.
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
            ++in;  // EILSEQ: skip the offending byte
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
    Mapping table_[256] = {};
};

}  // namespace

std::string SystemAnsiCodePage() {
    if (const char* setting = std::getenv("KESTROVA_ANSI_CODEPAGE");
        setting != nullptr && *setting != '\0')
        return setting;
    // The charset of the locale that the environment names, read without touching the
    // process's own locale.
    std::string charset;
    if (const locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{}); locale != locale_t{}) {
        charset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    // The plain "C"/"POSIX" locale says ASCII; a log is then most likely UTF-8, which reads
    // ASCII unchanged.
    if (charset.empty() || charset == "ANSI_X3.4-1968") return "UTF-8";
    return charset;
}

TextBuffer DecodeText(TextBuffer bytes, const DecodeOptions& options) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        std::size_t subpart = 0;
        if (FindIllFormedUtf8(p + 3, n - 3, subpart) != n - 3) throw NoMappingError();
        bytes.erase_front(3);
        return bytes;
    }
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        if (n == 3) throw NoMappingError();
        return DecodeUtf16(p + 2, n - 2, p[0] == 0xFE);
    }
    const std::string codePage =
        options.ansiCodePage.empty() ? SystemAnsiCodePage() : options.ansiCodePage;
    if (!IsUtf8Name(codePage)) {
        CodePageDecoder decoder;
        if (decoder.Open(codePage)) return decoder.Decode(p, n);
        // A name that iconv does not know: the bytes are read as UTF-8, what IIS writes today.
    }
    return DecodeUtf8Lenient(std::move(bytes));
}

}  // namespace kestrova
