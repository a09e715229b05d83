// The engine table's columns against the period before: the change of hits and distinct
// addresses, of the 4xx and 5xx shares (in percentage points) and of the P95 time, as
// kestrova-cli summary --compare gives them (DeltaOf). A rise of errors or of time is red; the
// sign is always written, so the colour is never the only hint.

#include <QBrush>

#include "Format.h"
#include "InsightModels.h"
#include "SummaryReport.h"

namespace kestrova::insight {
namespace {

QString Signed(const QString& magnitude, bool negative, bool zero) {
    if (zero) return QStringLiteral("0");
    return (negative ? QStringLiteral("−") : QStringLiteral("+")) + magnitude;
}

QVariant CountChange(std::int64_t change, int role) {
    if (role == Qt::DisplayRole) return Signed(Thousands(change < 0 ? -change : change), change < 0, change == 0);
    if (role == SortRole) return double(change);
    if (role == ExportRole) return QVariant::fromValue<qlonglong>(change);
    return {};
}

// A change that cannot be told (a period without status or time-taken, or without hits).
QVariant Unknown(int role) {
    if (role == Qt::DisplayRole || role == ExportRole) return QStringLiteral("—");
    if (role == SortRole) return -1e18;
    if (role == Qt::ToolTipRole) return QStringLiteral("有一个周期没有抓取或没有记录此项，无法比较");
    return {};
}

}  // namespace

QVariant EngineTableModel::DeltaCell(const EngineSummary& now, const EngineSummary* before, std::int64_t ipsNow,
                                     std::int64_t ipsBefore, int column, int role, bool subtotal) const {
    if (!before) return {};
    const EngineDelta d = DeltaOf(now, *before);
    switch (column) {
        case DHits:
            if (role == Qt::ToolTipRole)
                return QStringLiteral("本期 %1 次，上一周期 %2 次").arg(Thousands(now.hits), Thousands(before->hits));
            return CountChange(d.hits, role);
        case DIps:
            if (role == Qt::ToolTipRole)
                return QStringLiteral("本期 %1 个 IP，上一周期 %2 个").arg(Thousands(ipsNow), Thousands(ipsBefore));
            return CountChange(ipsNow - ipsBefore, role);
        case D4xx:
        case D5xx: {
            const std::optional<double> share = column == D4xx ? d.share4xx : d.share5xx;
            if (!share) return Unknown(role);
            const double points = 100.0 * *share;
            const bool zero = QString::number(std::abs(points), 'f', 1) == QStringLiteral("0.0");
            if (role == Qt::DisplayRole)
                return Signed(QString::number(std::abs(points), 'f', 1) + QStringLiteral(" %"), points < 0, zero);
            if (role == SortRole) return points;
            if (role == ExportRole) return QString::number(points, 'f', 1);
            if (role == Qt::ForegroundRole && !zero && points > 0) return QBrush(QColor(0xc6, 0x28, 0x28));
            if (role == Qt::ToolTipRole) return QStringLiteral("占抓取次数的比例变化（百分点）");
            return {};
        }
        case DP95: {
            if (subtotal) return role == SortRole ? QVariant(-1e18) : QVariant();
            if (!d.p95) return Unknown(role);
            const double ms = *d.p95;
            if (role == Qt::DisplayRole) return Signed(Millis(std::abs(ms)), ms < 0, ms == 0);
            if (role == SortRole) return ms;
            if (role == ExportRole) return QString::number(ms, 'f', 0);
            if (role == Qt::ForegroundRole && ms > 0) return QBrush(QColor(0xc6, 0x28, 0x28));
            return {};
        }
        default: return {};
    }
}

}  // namespace kestrova::insight
