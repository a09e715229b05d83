// Number, share, verdict and offset texts of the insight window.

#include "Format.h"

#include <cmath>
#include <cstdlib>

#include "Catalogue.h"

namespace kestrova::insight {

QString Thousands(std::int64_t value) {
    const QString digits = QString::number(value < 0 ? -(value + 1) + 1ULL : std::uint64_t(value));
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0) out += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

QString Share(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return QStringLiteral("—");
    return QString::number(100.0 * double(part) / double(whole), 'f', 1) + QStringLiteral(" %");
}

QVariant CountCell(std::int64_t value, int role) {
    if (role == Qt::DisplayRole) return Thousands(value);
    if (role == SortRole || role == ExportRole) return QVariant::fromValue<qlonglong>(value);
    return {};
}

QVariant ShareCellOf(std::int64_t part, std::int64_t whole, int role) {
    if (role == Qt::DisplayRole) return Share(part, whole);
    if (role == SortRole) return whole > 0 ? double(part) / double(whole) : -1.0;
    if (role == ExportRole)
        return whole > 0 ? QString::number(100.0 * double(part) / double(whole), 'f', 1) + QLatin1Char('%') : QString();
    return {};
}

QString Millis(double ms) {
    if (ms < 10 && ms != std::floor(ms)) return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
    return Thousands(std::llround(ms)) + QStringLiteral(" ms");
}

QString NotLogged() { return QStringLiteral("未记录"); }

QString VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Verified: return QStringLiteral("真实");
        case Verdict::Fake: return QStringLiteral("冒充");
        case Verdict::Unverifiable: break;
    }
    return QStringLiteral("无法验证");
}

QColor VerdictColor(Verdict verdict) {
    switch (verdict) {
        case Verdict::Verified: return QColor(0x1a, 0x7f, 0x37);
        case Verdict::Fake: return QColor(0xc6, 0x28, 0x28);
        case Verdict::Unverifiable: break;
    }
    return QColor(0x6b, 0x6b, 0x6b);
}

QString EngineName(std::size_t engine) {
    return Q(RowName(engine));
}

QString CategoryText(Category category) {
    switch (category) {
        case Category::Search: return QStringLiteral("搜索引擎");
        case Category::Ai: return QStringLiteral("AI 爬虫");
        case Category::Seo: return QStringLiteral("SEO 工具");
        case Category::Other: break;
    }
    return QStringLiteral("其他");
}

QString OffsetText(int minutes) {
    const int a = std::abs(minutes);
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(a / 60, 2, 10, QLatin1Char('0'))
        .arg(a % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace kestrova::insight
