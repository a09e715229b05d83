#pragma once
// The pages of one engine in this period against the period before: each page of either with
// its hits in both, the change, and 新增 (fetched now, not before) or 消失 (fetched before, not
// now). A filter shows all, the gained or the lost. The rows are pairs of indexes into the two
// summaries' page lists, not items of their own.

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "InsightModels.h"

namespace kestrova::insight {

class PageChangesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Url, Hits, Before, Change, State, ColumnCount };
    enum class Filter { All, Gained, Lost };
    explicit PageChangesModel(const InsightData& data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows catalogue row `engine` (none for -1) of data.summary against data.previous.
    void ShowEngine(int engine);
    void SetFilter(Filter filter);
    Filter filter() const { return filter_; }
    // Pages gained and lost of the engine shown, whatever the filter.
    std::size_t Gained() const { return gained_; }
    std::size_t Lost() const { return lost_; }

  private:
    struct Row {
        std::int32_t now = -1, before = -1;  // indexes into topUrls; -1: not fetched then
    };
    void Arrange();
    const InsightData& data_;
    int engine_ = -1;
    Filter filter_ = Filter::All;
    std::vector<Row> rows_;
    std::size_t gained_ = 0, lost_ = 0;
};

}  // namespace kestrova::insight
