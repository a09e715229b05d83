// ListTable: geometry, scrolling, selection and painting of a table of fixed-height rows, all
// worked out from row indices (see ListTable.h for why no per-row state).
#include "ListTable.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>

#include "IntegerMath.h"

namespace kestrova {
namespace {

// Pixel positions of rows far outside the viewport are clamped to this, so that int rectangles
// built from them (row * height passes INT_MAX past a hundred million rows) never overflow.
constexpr std::int64_t kFarAway = 1 << 28;

// Rows the column fitting measures when the table is not shown.
constexpr int kMeasuredRowsHidden = 1000;

// One fixed height for every row, from the font: a line of text and a small margin.
int RowHeightFor(const QFont& font) { return QFontMetrics(font).height() + 4; }

}  // namespace

ListTable::ListTable(QWidget* parent)
    : QAbstractItemView(parent), header_(new QHeaderView(Qt::Horizontal, this)) {
    rowHeight_ = RowHeightFor(font());
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    setTabKeyNavigation(true);
    header_->installEventFilter(this);
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(header_, &QHeaderView::sectionCountChanged, this, &ListTable::ContentsChanged);
    connect(header_, &QHeaderView::geometriesChanged, this, &ListTable::updateGeometries);
    connect(header_, &QHeaderView::sectionHandleDoubleClicked, this,
            &ListTable::resizeColumnToContents);
}

ListTable::~ListTable() {
    // QWidget's destructor hides the header and the model may still signal: neither may reach
    // this class's slots once it is gone.
    header_->removeEventFilter(this);
    disconnect(header_, nullptr, this, nullptr);
    for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
}

void ListTable::setModel(QAbstractItemModel* model) {
    if (model == this->model()) return;
    for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
    modelConnections_.clear();
    QAbstractItemView::setModel(model);
    header_->setModel(model);
    if (!model) return;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                        &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
        modelConnections_.push_back(connect(model, signal, this, &ListTable::ContentsChanged));
    modelConnections_.push_back(
        connect(model, &QAbstractItemModel::layoutChanged, this, &ListTable::ContentsChanged));
    modelConnections_.push_back(
        connect(model, &QAbstractItemModel::headerDataChanged, this, &ListTable::updateGeometries));
}

void ListTable::reset() {
    QAbstractItemView::reset();
    ContentsChanged();
}

void ListTable::ContentsChanged() {
    updateGeometries();
    viewport()->update();
}

void ListTable::setShowGrid(bool show) {
    if (showGrid_ == show) return;
    showGrid_ = show;
    viewport()->update();
}

int ListTable::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int ListTable::ColumnCount() const { return model() ? model()->columnCount(rootIndex()) : 0; }

int ListTable::topRow() const { return verticalScrollBar()->value(); }

int ListTable::PageRows() const { return std::max(1, viewport()->height() / rowHeight_); }

int ListTable::RowY(std::int64_t row) const {
    const std::int64_t y = (row - topRow()) * rowHeight_;
    return static_cast<int>(std::clamp<std::int64_t>(y, -kFarAway, kFarAway));
}

int ListTable::rowAt(int y) const {
    const std::int64_t row = topRow() + FloorDiv(y, rowHeight_);
    return row >= 0 && row < RowCount() ? static_cast<int>(row) : -1;
}

int ListTable::columnAt(int x) const { return header_->logicalIndexAt(x); }

void ListTable::selectRow(int row) {
    if (!model() || !selectionModel() || row < 0 || row >= RowCount() || ColumnCount() == 0) return;
    const QModelIndex index = model()->index(row, std::max(0, currentIndex().column()), rootIndex());
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Geometry.

QRect ListTable::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return {};
    const int grid = showGrid_ ? 1 : 0;
    return QRect(header_->sectionViewportPosition(index.column()), RowY(index.row()),
                 header_->sectionSize(index.column()) - grid, rowHeight_ - grid);
}

QModelIndex ListTable::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    if (row < 0 || column < 0) return {};
    return model()->index(row, column, rootIndex());
}

bool ListTable::isIndexHidden(const QModelIndex&) const { return false; }

int ListTable::horizontalOffset() const { return horizontalScrollBar()->value(); }

int ListTable::verticalOffset() const {
    const std::int64_t y = std::int64_t{topRow()} * rowHeight_;
    return static_cast<int>(std::min<std::int64_t>(y, INT_MAX));
}

int ListTable::sizeHintForRow(int) const { return rowHeight_; }

int ListTable::sizeHintForColumn(int column) const {
    const int rows = RowCount();
    if (column < 0 || column >= ColumnCount() || rows == 0) return -1;
    // The rows on screen, as a table fits a column to what the user sees.
    const int first = isVisible() ? topRow() : 0;
    const int count = isVisible() ? PageRows() + 1 : kMeasuredRowsHidden;
    const int last = static_cast<int>(std::min<std::int64_t>(rows, std::int64_t{first} + count)) - 1;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int hint = 0;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, column, rootIndex());
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return showGrid_ ? hint + 1 : hint;
}

void ListTable::resizeColumnToContents(int column) {
    const int content = sizeHintForColumn(column);
    const int caption = header_->isHidden() ? 0 : header_->sectionSizeHint(column);
    header_->resizeSection(column, std::max(content, caption));
}

void ListTable::updateGeometries() {
    if (inGeometries_) return;
    inGeometries_ = true;
    int height = 0;
    if (!header_->isHidden()) {
        height = std::max(header_->minimumHeight(), header_->sizeHint().height());
        height = std::clamp(height, header_->minimumHeight(), header_->maximumHeight());
    }
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - height, area.width(), height);
    if (header_->isHidden()) QMetaObject::invokeMethod(header_, "updateGeometries");

    const int pageRows = PageRows();
    QScrollBar* rows = verticalScrollBar();
    rows->setSingleStep(1);
    rows->setPageStep(pageRows);
    rows->setRange(0, std::max(0, RowCount() - pageRows));

    QScrollBar* pixels = horizontalScrollBar();
    pixels->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth() * 2));
    pixels->setPageStep(area.width());
    pixels->setRange(0, std::max(0, header_->length() - area.width()));
    header_->setOffset(pixels->value());
    inGeometries_ = false;
    QAbstractItemView::updateGeometries();
}

void ListTable::scrollContentsBy(int dx, int dy) {
    if (dx != 0) header_->setOffset(horizontalScrollBar()->value());
    if (dx == 0 && dy == 0) return;
    // Repainting the rows on screen costs what scrolling the pixels would save, and keeps the
    // row arithmetic free of pixel offsets.
    viewport()->update();
    updateEditorGeometries();
}

void ListTable::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model()) return;
    const int pageRows = PageRows();
    const int row = index.row();
    const int top = topRow();
    std::int64_t newTop = top;
    switch (hint) {
        case PositionAtTop:
            newTop = row;
            break;
        case PositionAtBottom:
            newTop = std::int64_t{row} - pageRows + 1;
            break;
        case PositionAtCenter:
            newTop = std::int64_t{row} - pageRows / 2;
            break;
        case EnsureVisible:
            if (row < top)
                newTop = row;
            else if (std::int64_t{row} >= std::int64_t{top} + pageRows)
                newTop = std::int64_t{row} - pageRows + 1;
            break;
    }
    QScrollBar* rows = verticalScrollBar();
    rows->setValue(static_cast<int>(std::clamp<std::int64_t>(newTop, rows->minimum(), rows->maximum())));

    const int left = header_->sectionPosition(index.column());
    const int width = header_->sectionSize(index.column());
    const int shown = viewport()->width();
    QScrollBar* pixels = horizontalScrollBar();
    int offset = pixels->value();
    if (hint == PositionAtCenter)
        offset = left + width / 2 - shown / 2;
    else if (left < offset)
        offset = left;
    else if (left + width > offset + shown)
        offset = std::min(left, left + width - shown);  // a column wider than the view: its start
    pixels->setValue(offset);
}

// Keys.

QModelIndex ListTable::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = RowCount();
    const int columns = ColumnCount();
    if (rows == 0 || columns == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    std::int64_t row = current.row();
    int column = current.column();
    const int page = PageRows();
    switch (action) {
        case MoveUp:
            --row;
            break;
        case MoveDown:
            ++row;
            break;
        case MovePageUp:
            row -= page;
            break;
        case MovePageDown:
            row += page;
            break;
        // Home and End go to the first and the last row, as in a report list.
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        case MoveLeft:
            column = std::max(0, column - 1);
            break;
        case MoveRight:
            column = std::min(columns - 1, column + 1);
            break;
        // Tab and Shift+Tab walk the cells row by row, round from the last to the first.
        case MoveNext:
            if (++column == columns) {
                column = 0;
                row = row + 1 < rows ? row + 1 : 0;
            }
            break;
        case MovePrevious:
            if (--column < 0) {
                column = columns - 1;
                row = row > 0 ? row - 1 : rows - 1;
            }
            break;
    }
    row = std::clamp<std::int64_t>(row, 0, rows - 1);
    return model()->index(static_cast<int>(row), column, rootIndex());
}

// Selection.

void ListTable::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    if (!selectionModel()) return;
    const QRect area = rect.normalized();
    const QModelIndex first = indexAt(area.topLeft());
    const QModelIndex last = indexAt(area.bottomRight());
    if (!first.isValid() || !last.isValid()) return;
    // Whole rows: every column of each row the rectangle touches.
    const QItemSelection rows(model()->index(first.row(), 0, rootIndex()),
                              model()->index(last.row(), ColumnCount() - 1, rootIndex()));
    selectionModel()->select(rows, flags);
}

QRegion ListTable::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const std::int64_t top = topRow();
    const std::int64_t bottom = top + PageRows();  // the last row at least partly shown
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        const std::int64_t first = std::max<std::int64_t>(range.top(), top);
        const std::int64_t last = std::min<std::int64_t>(range.bottom(), bottom);
        if (first > last) continue;
        const int left = header_->sectionViewportPosition(range.left());
        const int right = header_->sectionViewportPosition(range.right()) +
                          header_->sectionSize(range.right());
        const int y = RowY(first);
        region += QRect(left, y, right - left, RowY(last) + rowHeight_ - y);
    }
    return region;
}

// Painting.

void ListTable::initViewItemOption(QStyleOptionViewItem* option) const {
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;
    // A list hides its selection while it does not have the focus: Qt paints it twice, the row
    // background from these options (cleared here) and the cell by the delegate.
    if (hasFocus()) return;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        option->palette.setBrush(group, QPalette::Highlight, Qt::transparent);
}

void ListTable::paintEvent(QPaintEvent* event) {
    const int rows = RowCount();
    const int columns = ColumnCount();
    if (rows == 0 || columns == 0) return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor gridColor = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QModelIndex current = currentIndex();
    const bool focused = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selection = selectionModel();
    const std::int64_t top = topRow();
    // The contents end at the last column and the last row.
    const int contentRight = header_->length() - header_->offset() - 1;
    const int contentBottom = RowY(rows) - 1;

    for (const QRect& dirty : event->region()) {
        QRect area = dirty;
        area.setRight(std::min(area.right(), contentRight));
        area.setBottom(std::min(area.bottom(), contentBottom));
        if (area.isEmpty()) continue;
        const std::int64_t firstRow = top + FloorDiv(area.top(), rowHeight_);
        const std::int64_t lastRow =
            std::min<std::int64_t>(rows - 1, top + FloorDiv(area.bottom(), rowHeight_));
        int firstVisual = header_->visualIndexAt(area.left());
        int lastVisual = header_->visualIndexAt(area.right());
        if (firstVisual < 0) firstVisual = 0;
        if (lastVisual < 0) lastVisual = header_->count() - 1;

        for (std::int64_t row = std::max<std::int64_t>(firstRow, 0); row <= lastRow; ++row) {
            for (int visual = firstVisual; visual <= lastVisual; ++visual) {
                const int column = header_->logicalIndex(visual);
                if (column < 0 || header_->isSectionHidden(column)) continue;
                const QModelIndex index = model()->index(static_cast<int>(row), column, rootIndex());
                QStyleOptionViewItem cell(option);
                cell.rect = visualRect(index);
                if (selection && selection->isSelected(index)) cell.state |= QStyle::State_Selected;
                if (cell.state & QStyle::State_Enabled) {
                    if (model()->flags(index) & Qt::ItemIsEnabled) {
                        cell.palette.setCurrentColorGroup(QPalette::Normal);
                    } else {
                        cell.state &= ~QStyle::State_Enabled;
                        cell.palette.setCurrentColorGroup(QPalette::Disabled);
                    }
                }
                if (focused && index == current) cell.state |= QStyle::State_HasFocus;
                style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
                itemDelegateForIndex(index)->paint(&painter, cell, index);
            }
        }

        if (!showGrid_) continue;
        painter.save();
        painter.setPen(QPen(gridColor, 1, Qt::SolidLine));
        for (std::int64_t row = std::max<std::int64_t>(firstRow, 0); row <= lastRow; ++row) {
            const int y = RowY(row) + rowHeight_ - 1;
            painter.drawLine(area.left(), y, area.right(), y);
        }
        for (int visual = firstVisual; visual <= lastVisual; ++visual) {
            const int column = header_->logicalIndex(visual);
            if (column < 0 || header_->isSectionHidden(column)) continue;
            const int x = header_->sectionViewportPosition(column) + header_->sectionSize(column) - 1;
            painter.drawLine(x, area.top(), x, area.bottom());
        }
        painter.restore();
    }
}

// Focus, font and the header.

void ListTable::focusInEvent(QFocusEvent* event) {
    QAbstractItemView::focusInEvent(event);
    viewport()->update();  // the whole selected row, not just the current cell
}

void ListTable::focusOutEvent(QFocusEvent* event) {
    QAbstractItemView::focusOutEvent(event);
    viewport()->update();
}

void ListTable::changeEvent(QEvent* event) {
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        rowHeight_ = RowHeightFor(font());
        ContentsChanged();
    }
}

bool ListTable::eventFilter(QObject* watched, QEvent* event) {
    // The header coming or going moves the rows below it.
    if (watched == header_ &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        updateGeometries();
    return QAbstractItemView::eventFilter(watched, event);
}

}  // namespace kestrova
