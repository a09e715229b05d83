#pragma once
// ListTable: the report-style table inside a TListView, a view of rows of one fixed height that
// keeps no state per row.
//
// A result list can hold millions of rows ("show all" on a 5 GiB log lists 22 million lines).
// QTableView keeps a vertical header even when hidden, with one section per row: it grows that
// array at every batch of new rows, recomputes every row's position after each insert and
// searches it at every paint, which pauses the window for tens to hundreds of milliseconds.
// Here a row's place is its index times the row height, so memory and time per model change do
// not depend on the number of rows, and a paint costs only the rows it shows.
//
// The vertical scroll bar counts rows (its value is the top row); the horizontal one counts
// pixels. Columns are laid out by a horizontal QHeaderView above the rows (a dozen sections),
// which the user resizes by its dividers. Cells are painted by the item delegate, with grid
// lines on request in the style's grid colour. Without the focus the selection is not shown.

#include <QAbstractItemView>
#include <cstdint>
#include <vector>

class QHeaderView;

namespace kestrova {

class ListTable final : public QAbstractItemView {
    Q_OBJECT
public:
    explicit ListTable(QWidget* parent = nullptr);
    ~ListTable() override;

    void setModel(QAbstractItemModel* model) override;

    QHeaderView* horizontalHeader() const { return header_; }
    bool showGrid() const { return showGrid_; }
    void setShowGrid(bool show);
    // The height of every row: the font's height and a margin.
    int rowHeight() const { return rowHeight_; }
    // The row at `y` and the column at `x` in the viewport's coordinates; -1 where none is.
    int rowAt(int y) const;
    int columnAt(int x) const;
    // The first row shown at the top of the viewport.
    int topRow() const;
    void selectRow(int row);
    // Widens or narrows a column to the cells it shows and its caption.
    void resizeColumnToContents(int column);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    int sizeHintForRow(int row) const override;
    int sizeHintForColumn(int column) const override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int RowCount() const;
    int ColumnCount() const;
    // Rows that fit the viewport whole (at least 1).
    int PageRows() const;
    // The top of `row` in the viewport, clamped to a range that int pixel arithmetic survives.
    int RowY(std::int64_t row) const;
    // Relayout and repaint after rows or columns came or went.
    void ContentsChanged();

    QHeaderView* header_;
    std::vector<QMetaObject::Connection> modelConnections_;
    int rowHeight_ = 0;
    bool showGrid_ = false;
    bool inGeometries_ = false;  // updateGeometries() moves the viewport, which calls it again
};

}  // namespace kestrova
