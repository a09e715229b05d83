#pragma once
// How the insight window writes numbers: thousands separators, shares of an engine's hits,
// milliseconds, and the names and colours of verdicts (a colour always comes with its text).

#include <QColor>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>
#include <string_view>

#include "Catalogue.h"
#include "VerdictCache.h"

namespace kestrova::insight {

// Roles the window's models answer besides Qt's: the value a column sorts by, and the value a
// CSV export writes: a count as a number (qlonglong), anything else as its text (a share as
// "98.1%", a time without separators).
inline constexpr int SortRole = 0x0100;    // Qt::UserRole
inline constexpr int ExportRole = 0x0101;  // Qt::UserRole + 1
// Of rows kept in groups whichever way a column sorts them (InsightTable): the group's place
// times two, plus one for an ordinary row (0 for the group's subtotal, which leads it).
inline constexpr int GroupRole = 0x0102;
// A column whose header answers this role is followed in a CSV export by a column of that
// caption, its cells the hits behind each row's share (qlonglong, or nothing).
inline constexpr int ExportCountRole = 0x0103;

QString Thousands(std::int64_t value);                // 1234567 -> "1,234,567"
QString Share(std::int64_t part, std::int64_t whole);  // "98.1 %", "—" when whole is 0
QString Millis(double ms);                             // "120 ms", "1,204 ms"
QString NotLogged();                                   // "未记录"

// A table cell of a count for `role`: shown with separators, sorted and exported as the number
// (qlonglong); and of a share of `whole`: "98.1 %", sorted by the fraction (-1 without a whole),
// exported as "98.1%".
QVariant CountCell(std::int64_t value, int role);
QVariant ShareCellOf(std::int64_t part, std::int64_t whole, int role);

QString VerdictText(Verdict verdict);   // 真实 / 冒充 / 无法验证
QColor VerdictColor(Verdict verdict);   // green / red / grey

QString EngineName(std::size_t engine);  // the name of a catalogue row
QString CategoryText(Category category);  // 搜索引擎 / AI 爬虫 / SEO 工具 / 其他
inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string U(const QString& text) { return text.toStdString(); }

// "UTC+08:00" for 480, "UTC+00:00" for 0.
QString OffsetText(int minutes);

}  // namespace kestrova::insight
