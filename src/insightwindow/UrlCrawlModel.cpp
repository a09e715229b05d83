// The three lists of the URL list against the crawl, as one table model.

#include "UrlCrawlModel.h"

#include <QColor>

#include "DayHour.h"
#include "Format.h"

namespace kestrova::insight {

UrlCrawlModel::UrlCrawlModel(QObject* parent) : QAbstractTableModel(parent) {}

void UrlCrawlModel::SetCrawl(std::shared_ptr<const UrlCrawl> crawl) {
    beginResetModel();
    crawl_ = std::move(crawl);
    Arrange();
    endResetModel();
}

void UrlCrawlModel::SetList(List list) {
    if (list == list_) return;
    beginResetModel();
    list_ = list;
    Arrange();
    endResetModel();
}

void UrlCrawlModel::Arrange() {
    listed_.clear();
    if (!crawl_ || list_ != List::Listed) return;
    for (std::size_t u = 0; u < crawl_->urls.size(); ++u) {
        const auto& engines = crawl_->urls[u].engines;
        if (engines.empty()) listed_.push_back({std::uint32_t(u), -1});
        for (std::size_t e = 0; e < engines.size(); ++e) listed_.push_back({std::uint32_t(u), std::int32_t(e)});
    }
}

bool UrlCrawlModel::HasColumn(int column) const {
    switch (list_) {
        case List::NeverFetched: return column == Url;
        case List::NotListed: return column == Url || column == Hits;
        case List::Listed: return true;
    }
    return false;
}

int UrlCrawlModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !crawl_) return 0;
    switch (list_) {
        case List::NeverFetched: return int(crawl_->neverFetched.size());
        case List::NotListed: return int(crawl_->notListed.size());
        case List::Listed: return int(listed_.size());
    }
    return 0;
}

int UrlCrawlModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant UrlCrawlModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !crawl_ || index.row() >= rowCount()) return {};
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return column == Url || column == Engine ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                 : int(Qt::AlignRight | Qt::AlignVCenter);
    const bool shown = role == Qt::DisplayRole || role == ExportRole || role == SortRole;
    const auto text = [&](const QString& value) -> QVariant {
        if (shown || (role == Qt::ToolTipRole && column == Url)) return value;  // URLs as text
        return {};
    };
    const auto count = [role](std::int64_t value) { return CountCell(value, role); };
    const auto row = std::size_t(index.row());
    if (list_ == List::NeverFetched) return column == Url ? text(Q(crawl_->neverFetched[row])) : QVariant();
    if (list_ == List::NotListed) {
        const UnlistedUrl& u = crawl_->notListed[row];
        return column == Url ? text(Q(u.url)) : column == Hits ? count(u.hits) : QVariant();
    }
    const Row& r = listed_[row];
    const ListedCrawl& listed = crawl_->urls[r.url];
    if (column == Url) return text(Q(listed.url));
    if (r.engine < 0) {
        if (column == Engine) {
            if (role == Qt::ForegroundRole) return QColor(0xc6, 0x28, 0x28);
            return text(QStringLiteral("未抓取"));
        }
        return column == Hits ? count(0) : QVariant();
    }
    const EngineFetches& f = listed.engines[std::size_t(r.engine)];
    switch (column) {
        case Engine: return text(EngineName(f.row));
        case Hits: return count(f.hits);
        case LastDay: return text(f.lastDay ? Q(FormatDay(*f.lastDay)) : QStringLiteral("无日期"));
        case LastStatus:
            if (!f.lastStatus) return text(NotLogged());
            return *f.lastStatus < 0 ? text(QStringLiteral("-")) : count(*f.lastStatus);
        default: return {};
    }
}

QVariant UrlCrawlModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != ExportRole)) return {};
    static const char* const captions[ColumnCount] = {"URL", "爬虫", "抓取次数", "最后抓取", "最后状态"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

}  // namespace kestrova::insight
