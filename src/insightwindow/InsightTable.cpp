// Sorting, row selection and copying of the insight window's tables.

#include "InsightTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>
#include <QKeyEvent>
#include <algorithm>

#include "Format.h"
#include "InsightModels.h"

namespace kestrova::insight {
namespace {

// Sorts by SortRole within the groups a model gives by GroupRole: the groups stay in their
// order, each led by its subtotal, whichever column and direction is chosen.
class GroupedProxy : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant a = left.data(GroupRole), b = right.data(GroupRole);
        if (a.isValid() && b.isValid() && a.toInt() != b.toInt())
            // Sorting descending asks lessThan(right, left): answer so that the groups keep
            // their own order either way.
            return sortOrder() == Qt::AscendingOrder ? a.toInt() < b.toInt() : a.toInt() > b.toInt();
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

}  // namespace

InsightTable::InsightTable(QAbstractItemModel* model, QWidget* parent) : QTableView(parent) {
    if (auto* ips = qobject_cast<IpModel*>(model)) {
        proxy_ = new QIdentityProxyModel(this);  // its sort() is the model's
        proxy_->setSourceModel(model);
        connect(ips, &IpModel::SortingChanged, this, [this](bool sorting) { setProperty("busy", sorting); });
    } else {
        auto* grouped = new GroupedProxy(this);
        grouped->setSourceModel(model);
        grouped->setSortRole(SortRole);
        grouped->setDynamicSortFilter(true);
        proxy_ = grouped;
    }
    setModel(proxy_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setHighlightSections(false);
    setSortingEnabled(true);
}

QString InsightTable::SelectedText() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    const int columns = proxy_->columnCount();
    QStringList lines;
    QStringList header;
    for (int c = 0; c < columns; ++c) header << proxy_->headerData(c, Qt::Horizontal).toString();
    lines << header.join(QLatin1Char('\t'));
    for (int row : rows) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) cells << proxy_->index(row, c).data().toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void InsightTable::CopySelection() const {
    if (!selectionModel()->hasSelection()) return;
    QApplication::clipboard()->setText(SelectedText());
}

void InsightTable::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace kestrova::insight
