// Pages gained and lost between two periods, from the two summaries' page lists.

#include "PageChangesModel.h"

#include <QBrush>
#include <string_view>
#include <unordered_map>

#include "Format.h"

namespace kestrova::insight {

PageChangesModel::PageChangesModel(const InsightData& data, QObject* parent)
    : QAbstractTableModel(parent), data_(data) {}

int PageChangesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int PageChangesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

void PageChangesModel::ShowEngine(int engine) {
    beginResetModel();
    engine_ = engine;
    Arrange();
    endResetModel();
}

void PageChangesModel::SetFilter(Filter filter) {
    if (filter == filter_) return;
    beginResetModel();
    filter_ = filter;
    Arrange();
    endResetModel();
}

void PageChangesModel::Arrange() {
    rows_.clear();
    gained_ = lost_ = 0;
    if (engine_ < 0 || !data_.previous) return;
    const EngineSummary* now = data_.Engine(std::size_t(engine_));
    const EngineSummary* before = data_.PreviousEngine(std::size_t(engine_));
    if (!now || !before) return;
    std::unordered_map<std::string_view, std::int32_t> earlier;
    earlier.reserve(before->topUrls.size());
    for (std::size_t i = 0; i < before->topUrls.size(); ++i) earlier.emplace(before->topUrls[i].url, std::int32_t(i));
    std::vector<bool> seen(before->topUrls.size(), false);
    for (std::size_t i = 0; i < now->topUrls.size(); ++i) {
        const auto at = earlier.find(now->topUrls[i].url);
        Row row{std::int32_t(i), at == earlier.end() ? -1 : at->second};
        if (row.before >= 0) seen[std::size_t(row.before)] = true;
        else ++gained_;
        if (filter_ == Filter::All || (filter_ == Filter::Gained && row.before < 0)) rows_.push_back(row);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i]) continue;
        ++lost_;
        if (filter_ != Filter::Gained) rows_.push_back({-1, std::int32_t(i)});
    }
}

QVariant PageChangesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == Url || index.column() == State ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                                 : int(Qt::AlignRight | Qt::AlignVCenter);
    const Row& row = rows_[std::size_t(index.row())];
    const UrlStat* now = row.now >= 0 ? &data_.Engine(std::size_t(engine_))->topUrls[std::size_t(row.now)] : nullptr;
    const UrlStat* before =
        row.before >= 0 ? &data_.PreviousEngine(std::size_t(engine_))->topUrls[std::size_t(row.before)] : nullptr;
    const auto count = [role](std::int64_t value) { return CountCell(value, role); };
    switch (index.column()) {
        case Url: {
            // A URL from the log: text, never markup.
            const QString url = Q((now ? now : before)->url);
            if (role == Qt::DisplayRole || role == ExportRole || role == SortRole || role == Qt::ToolTipRole) return url;
            return {};
        }
        case Hits: return count(now ? now->hits : 0);
        case Before: return count(before ? before->hits : 0);
        case Change: {
            const std::int64_t change = (now ? now->hits : 0) - (before ? before->hits : 0);
            if (role == Qt::DisplayRole)
                return change == 0 ? QStringLiteral("0")
                                   : (change < 0 ? QStringLiteral("−") + Thousands(-change)
                                                 : QStringLiteral("+") + Thousands(change));
            return count(change);
        }
        case State: {
            const QString text = !before ? QStringLiteral("新增") : !now ? QStringLiteral("消失") : QString();
            if (role == Qt::DisplayRole || role == ExportRole || role == SortRole) return text;
            if (role == Qt::ForegroundRole && !text.isEmpty())
                return QBrush(!before ? QColor(0x2e, 0x7d, 0x32) : QColor(0xc6, 0x28, 0x28));
            return {};
        }
        default: return {};
    }
}

QVariant PageChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != ExportRole)) return {};
    static const char* const captions[ColumnCount] = {"页面", "本期次数", "上一周期", "变化", "新增/消失"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

}  // namespace kestrova::insight
