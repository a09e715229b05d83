// Cells of the engine, page and address tables: display texts with thousands separators and
// shares, sort keys, export texts, alignment, verdict colours and the reasons' tooltips.

#include "InsightModels.h"

#include <QBrush>
#include <QFont>
#include <QStringList>
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "Catalogue.h"
#include "Format.h"
#include "ReasonText.h"

namespace kestrova::insight {
namespace {

QVariant Aligned(int column, int textColumns) {
    return column < textColumns ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                                : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
}

// A count: shown with separators, sorted and exported as the number.
QVariant Count(std::int64_t value, int role) {
    if (role == Qt::DisplayRole) return Thousands(value);
    if (role == SortRole || role == ExportRole) return QVariant::fromValue<qlonglong>(value);
    return {};
}

// A share of `whole`: "98.1 %", sorted by the fraction, exported as "98.1%".
QVariant ShareCell(std::int64_t part, std::int64_t whole, int role) {
    const double fraction = whole > 0 ? double(part) / double(whole) : -1.0;
    if (role == Qt::DisplayRole) return Share(part, whole);
    if (role == SortRole) return fraction;
    if (role == ExportRole)
        return whole > 0 ? QString::number(100.0 * fraction, 'f', 1) + QLatin1Char('%') : QString();
    return {};
}

QVariant TextCell(const QString& text, int role) {
    if (role == Qt::DisplayRole || role == ExportRole || role == SortRole) return text;
    return {};
}

}  // namespace

const EngineSummary* InsightData::Engine(std::size_t engine) const {
    if (!summary) return nullptr;
    for (const EngineSummary& e : summary->engines)
        if (e.engine == engine) return &e;
    return nullptr;
}

const EngineSummary* InsightData::PreviousEngine(std::size_t engine) const {
    if (!previous) return nullptr;
    for (const EngineSummary& e : previous->engines)
        if (e.engine == engine) return &e;
    return nullptr;
}

namespace {

// The sums of `rows` in `summary`: hits, status classes, devices and the times weighted by
// their counts; and the distinct addresses of all of them.
std::size_t SumRows(const Summary& summary, const std::vector<std::size_t>& rows, EngineSummary& total) {
    total.engine = CatalogueSize;
    std::unordered_set<std::string_view> addresses;
    double timeSum = 0;
    for (std::size_t engine : rows) {
        const EngineSummary* e = nullptr;
        for (const EngineSummary& candidate : summary.engines)
            if (candidate.engine == engine) e = &candidate;
        if (!e) continue;
        total.hits += e->hits;
        if (e->status) {
            StatusClasses& s = total.status ? *total.status : total.status.emplace();
            s.c1xx += e->status->c1xx;
            s.c2xx += e->status->c2xx;
            s.c3xx += e->status->c3xx;
            s.c4xx += e->status->c4xx;
            s.c5xx += e->status->c5xx;
            s.other += e->status->other;
            s.notLogged += e->status->notLogged;
        }
        if (e->devices) {
            auto& d = total.devices ? *total.devices : total.devices.emplace();
            d.mobile += e->devices->mobile;
            d.pc += e->devices->pc;
        }
        if (e->timeTaken) {
            TimeTaken& t = total.timeTaken ? *total.timeTaken : total.timeTaken.emplace();
            t.count += e->timeTaken->count;
            timeSum += e->timeTaken->mean * double(e->timeTaken->count);
        }
        for (const auto& entry : e->ipHits)
            if (!entry.first.empty()) addresses.insert(entry.first);
    }
    if (total.timeTaken && total.timeTaken->count > 0) total.timeTaken->mean = timeSum / double(total.timeTaken->count);
    return addresses.size();
}

}  // namespace

// ---- engines

EngineTableModel::EngineTableModel(const InsightData& data, QObject* parent)
    : QAbstractTableModel(parent), data_(data) {}

int EngineTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int EngineTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

std::size_t EngineTableModel::EngineAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)].engine : CatalogueSize;
}

std::size_t EngineTableModel::FirstEngine() const {
    for (const Row& row : rows_)
        if (row.engine != CatalogueSize) return row.engine;
    return CatalogueSize;
}

void EngineTableModel::SetCategory(std::optional<Category> category) {
    if (category == category_) return;
    beginResetModel();
    category_ = category;
    Arrange();
    endResetModel();
}

void EngineTableModel::Arrange() {
    rows_.clear();
    totals_ = {};
    addresses_ = {};
    previousTotals_ = {};
    previousAddresses_ = {};
    if (!data_.summary) return;
    std::array<std::vector<std::size_t>, 4> members;
    for (std::size_t engine = 0; engine < CatalogueSize; ++engine)
        members[std::size_t(Catalogue()[engine].category)].push_back(engine);
    for (std::size_t c = 0; c < members.size(); ++c) {
        const auto category = Category(c);
        std::vector<std::size_t>& rows = members[c];
        const auto hits = [this](std::size_t engine) {
            const EngineSummary* e = data_.Engine(engine);
            return e ? e->hits : 0;
        };
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return hits(a) > hits(b); });
        totals_[c] = {};
        addresses_[c] = SumRows(*data_.summary, rows, totals_[c]);
        previousTotals_[c] = {};
        previousAddresses_[c] = data_.previous ? SumRows(*data_.previous, rows, previousTotals_[c]) : 0;
        if (category_ && *category_ != category) continue;
        if (rows.size() > 1) rows_.push_back({category, CatalogueSize});
        for (std::size_t engine : rows) rows_.push_back({category, engine});
    }
}

QVariant EngineTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    if (role == Qt::TextAlignmentRole) return Aligned(index.column(), 1);
    const Row& row = rows_[std::size_t(index.row())];
    if (role == GroupRole) return int(row.category) * 2 + (row.engine == CatalogueSize ? 0 : 1);
    if (row.engine == CatalogueSize) return SubtotalCell(row.category, index.column(), role);
    if (row.engine == OtherRow && index.column() == Name && role == Qt::ToolTipRole) return OtherBotsTip();
    const EngineSummary* engine = data_.Engine(row.engine);
    if (!engine) {
        if (index.column() == Name) return TextCell(EngineName(row.engine), role);
        return {};
    }
    return Cell(*engine, index.column(), role);
}

QVariant EngineTableModel::OtherBotsTip() const {
    // The unknown crawlers by the names they give (from the log: shown as text, never markup).
    const std::vector<OtherBot>& bots = data_.summary->otherBots;
    if (bots.empty()) return {};
    QStringList lines{QStringLiteral("抓取最多的未知爬虫：")};
    for (std::size_t i = 0; i < bots.size() && i < 10; ++i)
        lines << QStringLiteral("%1　%2 次，%3 个 IP")
                     .arg(Literal(Q(bots[i].name)).toHtmlEscaped(), Thousands(bots[i].hits),
                          Thousands(std::int64_t(bots[i].ips)));
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QVariant EngineTableModel::SubtotalCell(Category category, int column, int role) const {
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::BackgroundRole) return QBrush(QColor(0xec, 0xef, 0xf4));
    const EngineSummary& total = totals_[std::size_t(category)];
    switch (column) {
        case Name: return TextCell(CategoryText(category) + QStringLiteral(" 小计"), role);
        case Ips: return Count(std::int64_t(addresses_[std::size_t(category)]), role);
        case Verified:
        case Fake:
        case Unverifiable: {
            const auto verdict = Verdict(column - Verified);
            std::int64_t part = 0;
            bool any = false;
            for (std::size_t engine = 0; engine < CatalogueSize; ++engine) {
                if (Catalogue()[engine].category != category || !data_.verdicts.Has(engine)) continue;
                any = true;
                part += data_.verdicts.HitsOf(engine)[std::size_t(verdict)];
            }
            if (!any) return role == SortRole ? QVariant(-1.0) : QVariant();
            if (role == Qt::ForegroundRole) return QBrush(VerdictColor(verdict));
            return ShareCell(part, total.hits, role);
        }
        case P95Ms:
            // A percentile of the whole group cannot be made from its rows' percentiles.
            if (role == Qt::ToolTipRole) return QStringLiteral("P95 无法由各行合计");
            return role == SortRole ? QVariant(-1.0) : QVariant();
        case DHits:
        case DIps:
        case D4xx:
        case D5xx:
        case DP95:
            return DeltaCell(total, data_.previous ? &previousTotals_[std::size_t(category)] : nullptr,
                             std::int64_t(addresses_[std::size_t(category)]),
                             std::int64_t(previousAddresses_[std::size_t(category)]), column, role, true);
        default: return Cell(total, column, role);
    }
}

QVariant EngineTableModel::Cell(const EngineSummary& e, int column, int role) const {
    switch (column) {
        case Name: return TextCell(EngineName(e.engine), role);
        case Hits: return Count(e.hits, role);
        case Ips: return Count(std::int64_t(e.DistinctAddresses()), role);
        case Devices: {
            // "mobile / PC"; sorted by the mobile crawlers' hits. Not split: nothing to show.
            if (!e.devices) return role == SortRole ? QVariant(-1.0) : TextCell(QStringLiteral("—"), role);
            if (role == SortRole) return double(e.devices->mobile);
            return TextCell(Thousands(e.devices->mobile) + QStringLiteral(" / ") + Thousands(e.devices->pc), role);
        }
        case Verified:
        case Fake:
        case Unverifiable: {
            // Empty until the engine's addresses have verdicts.
            if (!data_.verdicts.Has(e.engine)) return role == SortRole ? QVariant(-1.0) : QVariant();
            const Verdict verdict = column == Verified ? Verdict::Verified
                                    : column == Fake   ? Verdict::Fake
                                                       : Verdict::Unverifiable;
            if (role == Qt::ForegroundRole) return QBrush(VerdictColor(verdict));
            const std::int64_t hits = data_.verdicts.HitsOf(e.engine)[std::size_t(verdict)];
            if (role == ExportCountRole) return QVariant::fromValue<qlonglong>(hits);
            return ShareCell(hits, e.hits, role);
        }
        case S2xx:
        case S3xx:
        case S4xx:
        case S5xx:
        case SOther: {
            if (!e.status) return role == SortRole ? QVariant(-2.0) : TextCell(NotLogged(), role);
            const StatusClasses& s = *e.status;
            const std::int64_t part = column == S2xx   ? s.c2xx
                                      : column == S3xx ? s.c3xx
                                      : column == S4xx ? s.c4xx
                                      : column == S5xx ? s.c5xx
                                                       : s.c1xx + s.other;
            return ShareCell(part, e.hits, role);
        }
        case MeanMs:
        case P95Ms: {
            if (!e.timeTaken) return role == SortRole ? QVariant(-2.0) : TextCell(NotLogged(), role);
            // No value for the hits there are: not logged; no hits: nothing to show.
            if (e.timeTaken->count == 0)
                return role == SortRole ? QVariant(-1.0)
                                        : TextCell(e.hits > 0 ? NotLogged() : QStringLiteral("—"), role);
            const double ms = column == MeanMs ? e.timeTaken->mean : e.timeTaken->p95;
            if (role == Qt::DisplayRole) return Millis(ms);
            if (role == SortRole) return ms;
            if (role == ExportRole) return QString::number(ms, 'f', column == MeanMs ? 1 : 0);
            return {};
        }
        case DHits:
        case DIps:
        case D4xx:
        case D5xx:
        case DP95: {
            const EngineSummary* before = data_.PreviousEngine(e.engine);
            return DeltaCell(e, before, std::int64_t(e.DistinctAddresses()),
                             before ? std::int64_t(before->DistinctAddresses()) : 0, column, role, false);
        }
        default: return {};
    }
}

QVariant EngineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return Aligned(section, 1);
    if (role == ExportCountRole && section >= Verified && section <= Unverifiable)
        return headerData(section, orientation, Qt::DisplayRole).toString() + QStringLiteral("(次)");
    if (role == ExportRole && (section == MeanMs || section == P95Ms || section == DP95))
        return headerData(section, orientation, Qt::DisplayRole).toString() + QStringLiteral("(ms)");
    if (role == ExportRole && (section == D4xx || section == D5xx))
        return headerData(section, orientation, Qt::DisplayRole).toString() + QStringLiteral("(百分点)");
    if (role == Qt::ToolTipRole && section >= DHits && section <= DP95)
        return QStringLiteral("与上一周期相比（同样长的前一段日期）");
    if (role != Qt::DisplayRole && role != ExportRole) return {};
    static const char* const captions[ColumnCount] = {
        "引擎", "抓取次数", "IP数", "移动/PC", "真实", "冒充", "无法验证", "2xx", "3xx", "4xx", "5xx", "其他",
        "平均耗时", "P95", "Δ抓取", "ΔIP", "Δ4xx", "Δ5xx", "ΔP95"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

void EngineTableModel::SummaryChanged() {
    beginResetModel();
    Arrange();
    endResetModel();
}

void EngineTableModel::VerdictsChanged() {
    if (rowCount() == 0) return;
    emit dataChanged(index(0, Verified), index(rowCount() - 1, Unverifiable));
}

// ---- pages

PagesModel::PagesModel(const InsightData& data, QObject* parent)
    : QAbstractTableModel(parent), data_(data) {}

int PagesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || engine_ < 0) return 0;
    const EngineSummary* e = data_.Engine(std::size_t(engine_));
    return e ? int(e->topUrls.size()) : 0;
}

int PagesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant PagesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || engine_ < 0) return {};
    if (role == Qt::TextAlignmentRole) return Aligned(index.column(), 1);
    const EngineSummary* e = data_.Engine(std::size_t(engine_));
    if (!e || index.row() >= int(e->topUrls.size())) return {};
    const UrlStat& page = e->topUrls[std::size_t(index.row())];
    switch (index.column()) {
        case Url: return TextCell(Q(page.url), role);
        case Hits: return Count(page.hits, role);
        case Errors: {
            if (!e->status) return role == SortRole ? QVariant(qlonglong(-1)) : TextCell(NotLogged(), role);
            if (role == Qt::ForegroundRole && page.errors > 0) return QBrush(QColor(0xc6, 0x28, 0x28));
            return Count(page.errors, role);
        }
        default: return {};
    }
}

QVariant PagesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return Aligned(section, 1);
    if (role != Qt::DisplayRole && role != ExportRole) return {};
    static const char* const captions[ColumnCount] = {"页面", "抓取次数", "错误 (4xx/5xx)"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

void PagesModel::ShowEngine(int engine) {
    beginResetModel();
    engine_ = engine;
    endResetModel();
}

// ---- addresses

IpModel::IpModel(const InsightData& data, QObject* parent) : QAbstractTableModel(parent), data_(data) {}

int IpModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int IpModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant IpModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == Hits ? Aligned(1, 1) : Aligned(0, 1);
    const Row& row = rows_[std::size_t(index.row())];
    const VerifyResult* verdict = data_.verdicts.Find(std::size_t(engine_), row.ip);
    switch (index.column()) {
        case Ip:
            return TextCell(row.ip.empty() ? QStringLiteral("（无地址）") : Q(row.ip), role);
        case Hits: return Count(row.hits, role);
        case VerdictColumn:
            if (!verdict) return role == SortRole ? QVariant(3) : QVariant();
            if (role == Qt::ForegroundRole) return QBrush(VerdictColor(verdict->verdict));
            if (role == SortRole) return VerdictRank(verdict->verdict);
            return TextCell(VerdictText(verdict->verdict), role);
        case Host:
            if (!verdict) return {};
            if (verdict->host.empty()) return role == ExportRole ? QVariant(QString()) : TextCell(QStringLiteral("—"), role);
            return TextCell(Q(verdict->host), role);
        case Reason:
            if (!verdict) return {};
            if (role == Qt::ToolTipRole) return ReasonTooltip(*verdict);
            return TextCell(ReasonCell(*verdict), role);
        default: return {};
    }
}

QVariant IpModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return section == Hits ? Aligned(1, 1) : Aligned(0, 1);
    if (role != Qt::DisplayRole && role != ExportRole) return {};
    static const char* const captions[ColumnCount] = {"IP", "抓取次数", "结论", "主机名", "原因"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

void IpModel::ShowEngine(int engine) {
    beginResetModel();
    engine_ = engine;
    rows_.clear();
    if (const EngineSummary* e = engine >= 0 ? data_.Engine(std::size_t(engine)) : nullptr) {
        rows_.reserve(e->ipHits.size());
        for (const auto& [ip, hits] : e->ipHits) rows_.push_back({ip, hits});
        std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
            return a.hits != b.hits ? a.hits > b.hits : a.ip < b.ip;
        });
    }
    endResetModel();
}

void IpModel::VerdictsChanged() {
    if (rows_.empty()) return;
    emit dataChanged(index(0, VerdictColumn), index(int(rows_.size()) - 1, Reason));
}

}  // namespace kestrova::insight
