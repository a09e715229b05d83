#include "ListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

#include "ListModel.h"
#include "ListRowStore.h"
#include "ListTable.h"
#include "ProcessMessages.h"

namespace kestrova {
namespace {

// The width of a column that the list adds.
constexpr int kNewColumnWidth = 50;

// The cells of a list as they are painted and pointed at.
//
// A Windows list view hides its selection while it does not have the focus. Qt paints the
// selection twice: the row background (from the view's item options) and the cell (by the
// delegate). ListTable clears the highlight colour from its options, this delegate paints the
// cells as unselected; both only while the table has no focus.
//
// A cell that its column cuts off shows its whole text (as far as the list shows any cell) as
// a tooltip; one that fits shows none. Decided when the pointer rests, from the cell's text and
// the column's width: no state per row.
class CellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shown(option);
        if (!option.widget || !option.widget->hasFocus()) shown.state &= ~QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, shown, index);
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem cell(option);
        if (index.isValid()) initStyleOption(&cell, index);
        if (!index.isValid() || !IsCutOff(cell, view)) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        // As plain text: a log's "<b>" is shown, not obeyed.
        QToolTip::showText(event->globalPos(),
                           Qt::convertFromPlainText(cell.text, Qt::WhiteSpaceNormal),
                           view->viewport(), option.rect);
        return true;
    }

private:
    // Whether the text does not fit the cell, with the margins the style paints it within.
    static bool IsCutOff(const QStyleOptionViewItem& cell, const QAbstractItemView* view) {
        if (cell.text.isEmpty()) return false;
        const QStyle* style = view->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        return cell.fontMetrics.horizontalAdvance(cell.text) > textRect.width() - 2 * margin;
    }
};

}  // namespace

struct TListView::Impl {
    ListRowStore store;
    ListModel* model = nullptr;
    ListTable* view = nullptr;
    std::vector<bool> autoSize;  // per column
    std::vector<int> autoSizeMinimum;  // per column: the least width the auto-size rule gives
    TViewStyle style = vsIcon;
    bool grid = false;
    int listenerId = 0;
    bool sized = false;  // the first resize (the list's size when first shown) has been seen
    QSize size;          // the size at the last resize event

    QHeaderView* header() const { return view->horizontalHeader(); }
    bool HasColumn(int column) const { return column >= 0 && column < model->columnCount(); }
    int ClientWidth() const;
    void ApplyAutoSize();
    // Applies a width at once; the width the column already has changes nothing.
    void SetWidth(int column, int width) {
        width = std::max(width, 0);
        if (header()->sectionSize(column) != width) header()->resizeSection(column, width);
    }
};

int TListView::Impl::ClientWidth() const {
    if (view->isVisible()) return view->viewport()->width();
    // A hidden table lays out its viewport only when shown; work it out from its own size.
    int width = view->maximumViewportSize().width();
    const QScrollBar* bar = view->verticalScrollBar();
    if (bar->isVisibleTo(view)) width -= bar->sizeHint().width();
    return width;
}

void TListView::Impl::ApplyAutoSize() {
    const QHeaderView* h = header();
    for (int column = 0; column < model->columnCount(); ++column) {
        if (!autoSize[column]) continue;
        int others = 0;
        for (int other = 0; other < model->columnCount(); ++other)
            if (other != column) others += h->sectionSize(other);
        // The client width less the other columns whenever that leaves it any width at all.
        // Only when it leaves nothing does the column get its minimum (0 unless set): the
        // others keep their places and the horizontal scroll bar reaches them.
        const int rest = ClientWidth() - others;
        SetWidth(column, rest > 0 ? rest : autoSizeMinimum[column]);
    }
}

TListView::TListView(QWidget* parent) : QWidget(parent), d_(std::make_unique<Impl>()) {
    d_->model = new ListModel(d_->store, this);
    d_->view = new ListTable(this);
    ListTable* view = d_->view;
    view->setModel(d_->model);
    view->setItemDelegate(new CellDelegate(view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // In-place caption edit as in a Windows list view: click a selected row, or F2.
    view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setShowGrid(false);

    QHeaderView* header = view->horizontalHeader();
    header->setSectionsClickable(false);  // a click on a caption does nothing: no sorting
    header->setSectionsMovable(false);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);  // drag and double-click a divider
    header->setMinimumSectionSize(0);
    header->setDefaultSectionSize(kNewColumnWidth);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->hide();  // the icon view has no header; SetViewStyle(vsReport) shows it

    setFocusProxy(view);
    InstallRowCopy();
    d_->listenerId = AddPreServiceListener([this] { d_->model->PublishIfDue(); });
}

TListView::~TListView() {
    RemovePreServiceListener(d_->listenerId);
    // The table and the model read the store; let them go before it does.
    delete d_->view;
    delete d_->model;
}

TViewStyle TListView::ViewStyle() const { return d_->style; }

void TListView::SetViewStyle(TViewStyle style) {
    d_->style = style;
    d_->header()->setVisible(style == vsReport);
}

bool TListView::GridLines() const { return d_->grid; }

void TListView::SetGridLines(bool on) {
    d_->grid = on;
    d_->view->setShowGrid(on);
}

ListTable* TListView::view() const { return d_->view; }
ListModel* TListView::model() const { return d_->model; }
ListRowStore& TListView::store() { return d_->store; }
const ListRowStore& TListView::store() const { return d_->store; }

void TListView::Publish() { d_->model->Publish(); }

void TListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The table fills the list. Setting its geometry here (no layout) resizes a visible table
    // and its viewport at once, so the auto-size below reads the new client width.
    d_->view->setGeometry(rect());
    // The first resize is the list getting the size it is first shown with, not a change.
    if (!d_->sized) {
        d_->sized = true;
        d_->size = size();
        return;
    }
    if (size() == d_->size) return;
    d_->size = size();
    d_->ApplyAutoSize();
}

// Rows.

void TListItem::SetCaption(std::string_view text) {
    list_->d_->store.SetCaption(index_, text);
    list_->d_->model->RowChanged(index_);
}

void TListItem::AddSubItem(std::string_view text) {
    list_->d_->store.AddSubItem(index_, text);
    list_->d_->model->RowChanged(index_);
}

void TListItem::SetPieces(std::string_view line, const std::size_t* ends, int count) {
    list_->d_->store.SetPieces(index_, line, ends, count);
    list_->d_->model->RowChanged(index_);
}

std::string TListItem::Caption() const { return list_->d_->store.Caption(index_); }

std::vector<std::string> TListItem::SubItems() const { return list_->d_->store.SubItems(index_); }

void TListItems::Clear() {
    list_->d_->store.Clear();
    list_->d_->model->RequestPublish();
}

TListItem TListItems::Add(const SharedText& source) {
    const std::int64_t row = list_->d_->store.Add(source);
    list_->d_->model->RequestPublish();
    return TListItem(list_, row);
}

void TListItems::ReleaseText(const SharedText& text) { list_->d_->store.ReleaseText(text); }

std::int64_t TListItems::Count() const { return list_->d_->store.Count(); }

// Columns.

QString TListColumn::Caption() const { return list_->d_->model->ColumnCaption(index_); }

void TListColumn::SetCaption(const QString& caption) {
    list_->d_->model->SetColumnCaption(index_, caption);
}

int TListColumn::Width() const {
    return list_->d_->HasColumn(index_) ? list_->d_->header()->sectionSize(index_) : 0;
}

void TListColumn::SetWidth(int width) {
    if (list_->d_->HasColumn(index_)) list_->d_->SetWidth(index_, width);
}

bool TListColumn::AutoSize() const {
    return list_->d_->HasColumn(index_) && list_->d_->autoSize[index_];
}

// The flag takes effect at the list's next change of size.
void TListColumn::SetAutoSize(bool on) {
    if (list_->d_->HasColumn(index_)) list_->d_->autoSize[index_] = on;
}

void TListColumn::SetAutoSizeMinimum(int width) {
    if (list_->d_->HasColumn(index_)) list_->d_->autoSizeMinimum[index_] = std::max(width, 0);
}

TListColumn TListColumns::Add() {
    const int column = list_->d_->model->AddColumn();
    list_->d_->autoSize.push_back(false);
    list_->d_->autoSizeMinimum.push_back(0);
    list_->d_->header()->resizeSection(column, kNewColumnWidth);
    return TListColumn(list_, column);
}

int TListColumns::Count() const { return list_->d_->model->columnCount(); }

}  // namespace kestrova
