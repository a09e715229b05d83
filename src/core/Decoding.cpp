// Decoding of a log file's bytes into UTF-8: by the byte-order mark, else by the ANSI code
// page. Logs are overwhelmingly ASCII, so every decoder moves ASCII in 16-byte steps and
// spends per-character work only on the rest.

#include <emmintrin.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "DecodeSupport.h"
#include "LogLines.h"
#include "RunTimeError.h"
#include "TextRules.h"
#include "Utf8.h"

namespace kestrova {

using detail::AsciiPrefix;
using detail::FindIllFormedUtf8;
using detail::InputRelease;
using detail::ReplacementSize;
using detail::Writer;

namespace {

constexpr std::size_t Block = std::size_t{1} << 16;  // input bytes decoded between size checks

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

}  // namespace

std::size_t detail::AsciiPrefix(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
    for (; i + 16 <= n; i += 16) {
        const int high =
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

std::size_t detail::FindIllFormedUtf8(const unsigned char* p, std::size_t limit, std::size_t n,
                                      std::size_t& subpart) {
    std::size_t i = 0;
    while (i < limit) {
        i += AsciiPrefix(p + i, limit - i);
        while (i < limit && p[i] >= 0x80) {
            const std::size_t length = Utf8SequenceLength(p + i, p + n, subpart);
            if (length == 0) return i;
            i += length;
        }
    }
    return i;
}

bool detail::IsUtf8CodePage(std::string_view name) {
    std::string joined;
    for (const char c : name)
        if (c != '-' && c != '_') joined += c;
    return EqualsFolded(joined, "UTF8");
}

std::string detail::AnsiCodePage(const DecodeOptions& options) {
    return options.ansiCodePage.empty() ? SystemAnsiCodePage() : options.ansiCodePage;
}

namespace {

// The ANSI code page UTF-8: well-formed text is kept as it is, in place; each maximal subpart
// of an ill-formed sequence becomes one U+FFFD.
TextBuffer DecodeUtf8Lenient(TextBuffer bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t subpart = 0;
    std::size_t bad = FindIllFormedUtf8(p, n, n, subpart);
    if (bad == n) return bytes;

    Writer out(n + n / 8);
    InputRelease release(bytes, 0);
    std::size_t i = 0;
    for (;;) {
        // The well-formed run up to the next bad sequence, a block at a time.
        while (i < bad) {
            const std::size_t count = std::min(bad - i, Block);
            out.Ensure(count);
            out.Put(p + i, count);
            i += count;
            release.Consumed(i);
        }
        if (bad == n) break;
        out.Ensure(ReplacementSize);
        out.PutReplacement();
        i = bad + subpart;
        bad = i + FindIllFormedUtf8(p + i, n - i, n - i, subpart);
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

// The code point at unit `i` of `units`, `i` moved past it: a high surrogate followed by a low
// one is a pair, any other surrogate stands alone.
template <typename UnitAt>
unsigned TakeCodePoint(const UnitAt& unitAt, std::size_t& i, std::size_t units) {
    unsigned unit = unitAt(i++);
    if (unit >= 0xD800 && unit <= 0xDBFF && i < units) {
        const unsigned low = unitAt(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
    }
    return unit;
}

// The bytes after a UTF-16 mark, an odd last one ignored. A surrogate pair becomes one code
// point; a surrogate without its partner is kept as WTF-8, so that no data is lost.
TextBuffer DecodeUtf16(TextBuffer& bytes, bool bigEndian) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 2;
    const std::size_t units = (bytes.size() - 2) / 2;
    const auto unitAt = [p, bigEndian](std::size_t k) -> unsigned {
        const unsigned first = p[2 * k], second = p[2 * k + 1];
        return bigEndian ? (first << 8 | second) : (second << 8 | first);
    };
    const __m128i nonAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();

    Writer out(units + units / 8);
    InputRelease release(bytes, 2);
    std::size_t i = 0;
    while (i < units) {
        release.Consumed(2 * i);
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
            while (i < groupEnd) o = PutCodePoint(o, TakeCodePoint(unitAt, i, units));
        }
        out.MoveTo(o);
    }
    return out.Finish();
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out(units.size() * 3, '\0');
    char* o = out.data();
    const auto unitAt = [units](std::size_t k) -> unsigned { return units[k]; };
    for (std::size_t i = 0; i < units.size();)
        o = PutCodePoint(o, TakeCodePoint(unitAt, i, units.size()));
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string ValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t subpart = 0;
        const std::size_t bad = std::min(n, i + FindIllFormedUtf8(p + i, n - i, n - i, subpart));
        out.append(text, i, bad - i);
        if (bad == n) break;
        out.append(detail::Replacement, ReplacementSize);
        i = bad + subpart;
    }
    return out;
}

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
        if (FindIllFormedUtf8(p + 3, n - 3, n - 3, subpart) < n - 3) throw NoMappingError();
        bytes.erase_front(3);
        return bytes;
    }
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        if (n == 3) throw NoMappingError();
        return DecodeUtf16(bytes, p[0] == 0xFE);
    }
    const std::string codePage = detail::AnsiCodePage(options);
    if (!detail::IsUtf8CodePage(codePage)) {
        if (auto decoded = detail::DecodeCodePage(bytes, 0, codePage)) return std::move(*decoded);
        // A name that iconv does not know: the bytes are read as UTF-8, what IIS writes today.
    }
    return DecodeUtf8Lenient(std::move(bytes));
}

}  // namespace kestrova
