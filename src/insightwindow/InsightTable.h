#pragma once
// A table of the insight window: sorts by a click on a header through a proxy (by each
// model's SortRole), selects whole rows, and copies the selected rows with Ctrl+C as
// tab-separated text with the header line, ready for a spreadsheet. The address table (a
// million rows) sorts itself: its proxy only passes the sort on and keeps nothing per row.

#include <QAbstractProxyModel>
#include <QTableView>

namespace kestrova::insight {

class InsightTable : public QTableView {
    Q_OBJECT
  public:
    explicit InsightTable(QAbstractItemModel* model, QWidget* parent = nullptr);

    QAbstractProxyModel* proxy() const { return proxy_; }
    // The selected rows as copied: the header line, then one line per row in view order.
    QString SelectedText() const;
    void CopySelection() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QAbstractProxyModel* proxy_;
};

}  // namespace kestrova::insight
