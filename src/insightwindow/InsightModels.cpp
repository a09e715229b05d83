// Cells of the engine, page and address tables: display texts with thousands separators and
// shares, sort keys, export texts, alignment, verdict colours and the reasons' tooltips.

#include "InsightModels.h"

#include <QBrush>
#include <QFont>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <numeric>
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
// their counts; and, with `countAddresses`, the distinct addresses of all of them (else 0).
std::size_t SumRows(const Summary& summary, const std::vector<std::size_t>& rows, EngineSummary& total,
                    bool countAddresses) {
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
        if (countAddresses)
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
        const std::size_t addresses = SumRows(*data_.summary, rows, totals_[c], !data_.orders);
        // With the orders the distinct addresses of each category were counted off the GUI thread.
        addresses_[c] = data_.orders ? data_.orders->categoryAddresses[c] : addresses;
        previousTotals_[c] = {};
        previousAddresses_[c] = data_.previous ? SumRows(*data_.previous, rows, previousTotals_[c], true) : 0;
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

namespace {

int backgroundRows = 20000;

// The verdict column's order: fake, unverifiable, verified, then the rows still without one.
int VerdictKey(const VerifyResult* verdict) { return verdict ? VerdictRank(verdict->verdict) : 3; }

// The host column's text as sorted: none yet first, then "—" (no name) after every name.
std::string_view HostKey(const VerifyResult* verdict) {
    if (!verdict) return {};
    return verdict->host.empty() ? std::string_view("\xE2\x80\x94") : std::string_view(verdict->host);
}

// The address column's text as sorted: "（无地址）" after every address.
std::string_view IpKey(const IpEntry* entry) {
    return entry->first.empty() ? std::string_view("\xEF\xBC\x88") : std::string_view(entry->first);
}

}  // namespace

// A sort on a thread of its own: what it reads is kept alive by the shared pointers it holds,
// and its result is taken by the model's timer.
struct IpModel::SortJob {
    std::shared_ptr<const Summary> summary;
    std::shared_ptr<const SummaryOrders> orders;
    std::shared_ptr<const void> verdictStore;
    std::vector<const IpEntry*> entries;  // a copy when the order is the model's own
    const std::vector<const IpEntry*>* shared = nullptr;
    std::vector<const VerifyResult*> verdicts;
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    std::mutex mutex;
    bool done = false;
    std::vector<std::uint32_t> rows;
};

IpModel::IpModel(const InsightData& data, QObject* parent) : QAbstractTableModel(parent), data_(data) {
    sortPoll_ = new QTimer(this);
    sortPoll_->setInterval(10);
    connect(sortPoll_, &QTimer::timeout, this, &IpModel::PollSort);
}

IpModel::~IpModel() = default;

int IpModel::BackgroundRows() { return backgroundRows; }
void IpModel::SetBackgroundRows(int rows) { backgroundRows = rows; }

const std::vector<const IpEntry*>& IpModel::Entries() const {
    static const std::vector<const IpEntry*> none;
    return order_ ? order_->byHits : none;
}

int IpModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int IpModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant IpModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const std::uint32_t position = rows_[std::size_t(index.row())];
    return CellOf(*Entries()[position], verdicts_[position], index.column(), role);
}

QVariant IpModel::CellOf(const IpEntry& row, const VerifyResult* verdict, int column, int role) {
    if (role == Qt::TextAlignmentRole) return column == Hits ? Aligned(1, 1) : Aligned(0, 1);
    switch (column) {
        case Ip:
            return TextCell(row.first.empty() ? QStringLiteral("（无地址）") : Q(row.first), role);
        case Hits: return Count(row.second, role);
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

std::shared_ptr<const IpModel::Snapshot> IpModel::Shown() const {
    auto shown = std::make_shared<Snapshot>();
    shown->summary = summary_;
    shown->orders = orders_;
    shown->verdictStore = verdictStore_;
    if (order_ == &own_) {
        shown->own = own_;
        shown->order = &shown->own;
    } else {
        shown->order = order_;
    }
    shown->verdicts = verdicts_;
    shown->rows = rows_;
    return shown;
}

QVariant IpModel::Snapshot::Cell(int row, int column, int role) const {
    if (row < 0 || row >= RowCount()) return {};
    const std::uint32_t position = rows[std::size_t(row)];
    return CellOf(*order->byHits[position], verdicts[position], column, role);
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
    if (sorting_) {
        sorting_.reset();  // its result is of the rows before
        sortPoll_->stop();
        setProperty("busy", false);
        emit SortingChanged(false);
    }
    sortAgain_ = false;
    // The verdicts of the rows shown are kept for a return to the engine.
    if (orders_ && engine_ >= 0 && std::size_t(engine_) < kept_.size()) kept_[std::size_t(engine_)].swap(verdicts_);
    if (data_.orders != orders_) {
        kept_.assign(data_.orders ? CatalogueSize : 0, {});
        keptValid_.assign(kept_.size(), data_.verdicts.empty());
    }
    engine_ = engine;
    order_ = nullptr;
    own_ = {};
    verdicts_.clear();
    rows_.clear();
    rowOf_.clear();
    summary_ = data_.summary;
    orders_ = data_.orders;
    verdictStore_ = data_.verdicts.Storage();
    if (const EngineSummary* e = engine >= 0 ? data_.Engine(std::size_t(engine)) : nullptr) {
        order_ = orders_ ? orders_->Of(std::size_t(engine)) : nullptr;
        if (!order_ && !e->ipHits.empty()) {
            own_ = OrderOf(*e);
            order_ = &own_;
        }
    }
    const std::size_t count = Entries().size();
    if (orders_ && engine >= 0 && std::size_t(engine) < kept_.size() && keptValid_[std::size_t(engine)]) {
        verdicts_.swap(kept_[std::size_t(engine)]);
        verdicts_.resize(count, nullptr);
    } else {
        verdicts_.assign(count, nullptr);
        if (!data_.verdicts.empty())
            for (std::size_t p = 0; p < count; ++p)
                verdicts_[p] = data_.verdicts.Find(std::size_t(engine), Entries()[p]->first);
        if (orders_ && engine >= 0 && std::size_t(engine) < kept_.size()) keptValid_[std::size_t(engine)] = true;
    }
    rows_.resize(count);
    std::iota(rows_.begin(), rows_.end(), 0u);
    rowOf_ = rows_;
    endResetModel();
    // The order last chosen, for these rows too.
    if (sortColumn_ >= 0 && count > 1) sort(sortColumn_, sortOrder_);
}

void IpModel::VerdictsChanged() {
    verdictStore_ = data_.verdicts.Storage();
    // The engines not shown are looked up again when shown (none to look up without verdicts).
    for (auto& kept : kept_) kept.clear();
    keptValid_.assign(kept_.size(), data_.verdicts.empty());
    if (engine_ >= 0 && std::size_t(engine_) < keptValid_.size()) keptValid_[std::size_t(engine_)] = true;
    if (rows_.empty()) return;
    for (std::size_t p = 0; p < verdicts_.size(); ++p)
        verdicts_[p] = data_.verdicts.empty() ? nullptr : data_.verdicts.Find(std::size_t(engine_), Entries()[p]->first);
    emit dataChanged(index(0, VerdictColumn), index(int(rows_.size()) - 1, Reason));
    if (SortedByVerdict()) sort(sortColumn_, sortOrder_);
}

void IpModel::VerdictsAdded(const std::vector<VerifyResult>& fresh) {
    verdictStore_ = data_.verdicts.Storage();
    // The engines not shown: their verdicts by position, for when they are.
    if (orders_)
        for (const VerifyResult& r : fresh) {
            if (int(r.engine) == engine_ || r.engine >= kept_.size() || !keptValid_[r.engine]) continue;
            const AddressOrder* order = orders_->Of(r.engine);
            const std::int64_t position = order ? order->Find(r.ip) : -1;
            if (position < 0) continue;
            auto& kept = kept_[r.engine];
            kept.resize(order->byHits.size(), nullptr);
            kept[std::size_t(position)] = data_.verdicts.Find(r.engine, r.ip);
        }
    if (!order_ || engine_ < 0) return;
    std::vector<int> changed;
    for (const VerifyResult& r : fresh) {
        if (r.engine != std::size_t(engine_)) continue;
        const std::int64_t position = order_->Find(r.ip);
        if (position < 0) continue;
        verdicts_[std::size_t(position)] = data_.verdicts.Find(r.engine, r.ip);
        changed.push_back(int(rowOf_[std::size_t(position)]));
    }
    if (changed.empty()) return;
    // One dataChanged per run of neighbouring rows; rows all over the table (sorted by
    // another column) in one, from the first to the last.
    std::sort(changed.begin(), changed.end());
    std::size_t runs = 1;
    for (std::size_t i = 1; i < changed.size(); ++i) runs += changed[i] > changed[i - 1] + 1 ? 1 : 0;
    if (runs > 32) {
        emit dataChanged(index(changed.front(), VerdictColumn), index(changed.back(), Reason));
        if (SortedByVerdict()) sort(sortColumn_, sortOrder_);
        return;
    }
    std::size_t first = 0;
    for (std::size_t i = 1; i <= changed.size(); ++i) {
        if (i < changed.size() && changed[i] <= changed[i - 1] + 1) continue;
        emit dataChanged(index(changed[first], VerdictColumn), index(changed[i - 1], Reason));
        first = i;
    }
    if (SortedByVerdict()) sort(sortColumn_, sortOrder_);
}

std::vector<std::uint32_t> IpModel::SortedRows(const std::vector<const IpEntry*>& entries,
                                               const std::vector<const VerifyResult*>& verdicts, int column,
                                               Qt::SortOrder order) {
    std::vector<std::uint32_t> rows(entries.size());
    std::iota(rows.begin(), rows.end(), 0u);
    if (column < 0 || column >= ColumnCount) return rows;
    const bool descending = order == Qt::DescendingOrder;
    // Compared in place: the keys are read through the positions, never copied.
    auto sortBy = [&](auto key) {
        std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
            return descending ? key(b) < key(a) : key(a) < key(b);
        });
    };
    switch (column) {
        case Ip: sortBy([&](std::uint32_t p) { return IpKey(entries[p]); }); break;
        case Hits: sortBy([&](std::uint32_t p) { return entries[p]->second; }); break;
        case VerdictColumn: sortBy([&](std::uint32_t p) { return VerdictKey(verdicts[p]); }); break;
        case Host: sortBy([&](std::uint32_t p) { return HostKey(verdicts[p]); }); break;
        case Reason: {
            // The reason's text is made from its code and facts: made once per row here.
            std::vector<QString> texts(entries.size());
            for (std::size_t p = 0; p < entries.size(); ++p)
                if (verdicts[p]) texts[p] = ReasonCell(*verdicts[p]);
            sortBy([&](std::uint32_t p) -> const QString& { return texts[p]; });
            break;
        }
        default: break;
    }
    return rows;
}

void IpModel::sort(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    if (rows_.size() <= std::size_t(std::max(backgroundRows, 1))) {
        ApplyOrder(SortedRows(Entries(), verdicts_, column, order));
        return;
    }
    if (sorting_) {
        sortAgain_ = true;  // once this one is done, with what has come since
        return;
    }
    StartSort();
}

void IpModel::StartSort() {
    auto job = std::make_shared<SortJob>();
    job->summary = summary_;
    job->orders = orders_;
    job->verdictStore = verdictStore_;
    if (order_ == &own_) job->entries = own_.byHits;  // the model's own may go with the rows
    else job->shared = &order_->byHits;
    job->verdicts = verdicts_;
    job->column = sortColumn_;
    job->order = sortOrder_;
    sorting_ = job;
    sortAgain_ = false;
    setProperty("busy", true);
    emit SortingChanged(true);
    // On the application's pool, which the application waits for as it ends: a sort still
    // running then never outlives what it reads.
    QThreadPool::globalInstance()->start([job] {
        std::vector<std::uint32_t> rows =
            SortedRows(job->shared ? *job->shared : job->entries, job->verdicts, job->column, job->order);
        std::lock_guard lock(job->mutex);
        job->rows = std::move(rows);
        job->done = true;
    });
    sortPoll_->start();
}

void IpModel::PollSort() {
    if (!sorting_) {
        sortPoll_->stop();
        return;
    }
    std::vector<std::uint32_t> rows;
    {
        std::lock_guard lock(sorting_->mutex);
        if (!sorting_->done) return;
        rows = std::move(sorting_->rows);
    }
    const bool current = sorting_->column == sortColumn_ && sorting_->order == sortOrder_;
    sorting_.reset();
    if (current && rows.size() == rows_.size()) ApplyOrder(std::move(rows));
    if (sortAgain_ || !current) {
        StartSort();
        return;
    }
    sortPoll_->stop();
    setProperty("busy", false);
    emit SortingChanged(false);
}

void IpModel::ApplyOrder(std::vector<std::uint32_t> rows) {
    if (rows == rows_) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> rowOf(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) rowOf[rows[r]] = std::uint32_t(r);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after << this->index(int(rowOf[rows_[std::size_t(index.row())]]), index.column());
    rows_ = std::move(rows);
    rowOf_ = std::move(rowOf);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace kestrova::insight
