#pragma once
// The URL 清单 tab's table: one of the three lists of a UrlCrawl, read in place: the listed URLs
// never fetched, the fetched URLs the list does not hold (with their hits), or every listed URL
// with each crawler that fetched it (its fetches, the day of the last one and its status; a URL
// no crawler fetched is one row with 未抓取).

#include <QAbstractTableModel>
#include <memory>
#include <vector>

#include "UrlCrawl.h"

namespace kestrova::insight {

class UrlCrawlModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum class List { NeverFetched, NotListed, Listed };
    enum Column { Url, Engine, Hits, LastDay, LastStatus, ColumnCount };
    explicit UrlCrawlModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetCrawl(std::shared_ptr<const UrlCrawl> crawl);  // null: nothing
    void SetList(List list);
    List list() const { return list_; }
    // The columns the list has (URL always): the others are hidden by the view.
    bool HasColumn(int column) const;

  private:
    void Arrange();
    std::shared_ptr<const UrlCrawl> crawl_;
    List list_ = List::NeverFetched;
    struct Row {
        std::uint32_t url = 0;
        std::int32_t engine = -1;  // index into ListedCrawl::engines; -1: not fetched
    };
    std::vector<Row> listed_;  // for List::Listed
};

}  // namespace kestrova::insight
