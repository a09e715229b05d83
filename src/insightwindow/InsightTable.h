#pragma once
// A table of the insight window: sorts by a click on a header through a proxy (by each
// model's SortRole), selects whole rows, and copies the selected rows with Ctrl+C as
// tab-separated text with the header line, ready for a spreadsheet. The address table (a
// million rows) sorts itself: its proxy only passes the sort on and keeps nothing per row.

#include <QAbstractProxyModel>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace kestrova::insight {

class InsightTable : public QTableView {
    Q_OBJECT
  public:
    explicit InsightTable(QAbstractItemModel* model, QWidget* parent = nullptr);

    QAbstractProxyModel* proxy() const { return proxy_; }
    // The selected rows as copied: the header line, then one line per row in view order.
    QString SelectedText() const;
    // Copies the selected rows; a long selection of the address table is made into text on a
    // thread of its own, and put on the clipboard when it is done.
    void CopySelection();

    // Runs `work` on a thread of its own, then `done` here on the GUI thread (not at all when
    // the table goes first); the table's "busy" property is true meanwhile. `work` owns or
    // shares everything it reads.
    void InBackground(std::function<void()> work, std::function<void()> done);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Background;
    // The selected rows in view order, from the selection's ranges.
    std::vector<int> SelectedRows() const;
    void PollBackground();
    void UpdateBusy();

    QAbstractProxyModel* proxy_;
    std::vector<std::shared_ptr<Background>> background_;
    QTimer* backgroundPoll_ = nullptr;
    bool modelSorting_ = false;
};

}  // namespace kestrova::insight
