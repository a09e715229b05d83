#pragma once
// The core keeps text as UTF-8; Qt shows QString. Convert only at the edge.

#include <QString>
#include <string>
#include <string_view>

namespace kestrova {

inline std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kestrova
