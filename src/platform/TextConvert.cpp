// Conversions between the core's UTF-8 and Qt's UTF-16 that keep lone surrogates as the core's
// UTF-16 decoding keeps them.

#include "TextConvert.h"

#include <cstring>

#include "LogLines.h"

namespace kestrova {
namespace {

// Whether the three bytes at `p` (at least three left) encode a surrogate D800-DFFF.
bool IsEncodedSurrogate(const unsigned char* p) {
    return p[0] == 0xED && p[1] >= 0xA0 && p[1] <= 0xBF && p[2] >= 0x80 && p[2] <= 0xBF;
}

QString FromUtf8(const char* data, std::size_t size) {
    return QString::fromUtf8(data, static_cast<qsizetype>(size));
}

}  // namespace

std::string Utf8(const QString& text) {
    if (text.isValidUtf16()) {
        const QByteArray bytes = text.toUtf8();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

QString Q(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Cells are shown a screenful at a time: one pass for the lead byte, nothing more when
    // there is no surrogate (almost always).
    const void* lead = n >= 3 ? std::memchr(p, 0xED, n - 2) : nullptr;
    if (lead == nullptr) return FromUtf8(text.data(), n);
    QString out;
    out.reserve(static_cast<qsizetype>(n));
    std::size_t start = 0;
    for (std::size_t i = static_cast<std::size_t>(static_cast<const unsigned char*>(lead) - p);
         i + 3 <= n;) {
        if (IsEncodedSurrogate(p + i)) {
            out += FromUtf8(text.data() + start, i - start);
            out += QChar(QChar::ReplacementCharacter);
            i += 3;
            start = i;
            continue;
        }
        const void* next = i + 1 + 2 < n ? std::memchr(p + i + 1, 0xED, n - 2 - (i + 1)) : nullptr;
        if (next == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(next) - p);
    }
    out += FromUtf8(text.data() + start, n - start);
    return out;
}

}  // namespace kestrova
