// ListTable on its own, over a model that only counts its rows, so that millions of rows cost
// nothing but the table's own work: where rows are placed and found at any scroll position up
// to INT_MAX rows, the keys that move through them, rows appended while scrolled, that the
// table keeps no state per row, and what it paints (selection, grid lines in the style's colour).
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "ListTable.h"

namespace kestrova {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Rows that exist only as a count; a cell's text names its row and column.
class CountModel final : public QAbstractTableModel {
public:
    CountModel(int rows, int columns) : rows_(rows), columns_(columns) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : columns_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return QStringLiteral("%1:%2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QStringLiteral("c%1").arg(section);
    }
    void Append(int rows) {
        beginInsertRows({}, rows_, rows_ + rows - 1);
        rows_ += rows;
        endInsertRows();
    }

private:
    int rows_;
    int columns_;
};

// Resident memory of this process, in bytes.
std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

class ListTableTest : public ::testing::Test {
protected:
    void Show(int rows, int columns = 5) {
        model_ = std::make_unique<CountModel>(rows, columns);
        table_ = std::make_unique<ListTable>();
        table_->setModel(model_.get());
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->setSelectionMode(QAbstractItemView::SingleSelection);
        table_->horizontalHeader()->setDefaultSectionSize(80);
        for (int column = 0; column < columns; ++column)
            table_->horizontalHeader()->resizeSection(column, 80);
        table_->resize(300, 250);  // narrower than the columns: they scroll sideways
        table_->show();
        table_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(table_.get()));
        table_->setFocus();
        QApplication::processEvents();
    }
    // Gives `reference` the model, selection, rows and columns of the table under test, its row
    // header hidden, as the result lists set up their QTableView.
    void SetUpLikeTheTable(QTableView& reference) const {
        reference.setModel(model_.get());
        reference.setSelectionBehavior(QAbstractItemView::SelectRows);
        reference.setSelectionMode(QAbstractItemView::SingleSelection);
        reference.verticalHeader()->hide();
        reference.verticalHeader()->setDefaultSectionSize(table_->rowHeight());
        reference.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int column = 0; column < 5; ++column) reference.horizontalHeader()->resizeSection(column, 80);
    }
    QModelIndex Index(int row, int column = 0) const { return model_->index(row, column); }
    int Rows() const { return model_->rowCount(); }
    int Page() const { return table_->viewport()->height() / table_->rowHeight(); }
    QScrollBar* Bar() const { return table_->verticalScrollBar(); }
    int CurrentRow() const { return table_->currentIndex().row(); }
    void Key(Qt::Key key) { QTest::keyClick(table_.get(), key); }
    // The rows shown, from the pixels' point of view: the index under the centre of each.
    void ExpectPlacesAgree(int row, int column) const {
        const QRect rect = table_->visualRect(Index(row, column));
        ASSERT_TRUE(rect.isValid()) << row;
        EXPECT_EQ(table_->indexAt(rect.center()), Index(row, column)) << row << "," << column;
        EXPECT_EQ(table_->indexAt(rect.topLeft()), Index(row, column)) << row << "," << column;
        EXPECT_EQ(table_->rowAt(rect.bottom()), row);
    }

    std::unique_ptr<CountModel> model_;
    std::unique_ptr<ListTable> table_;
};

class ListTableRowsTest : public ListTableTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListTableRowsTest, PlacesFindsAndReachesEveryRowWithTheKeys) {
    Show(GetParam());
    const int last = Rows() - 1;
    ASSERT_GE(Page(), 5);
    EXPECT_EQ(Bar()->maximum(), Rows() - Page());
    EXPECT_EQ(Bar()->pageStep(), Page());
    for (int row : {0, 1, Page() - 1})
        for (int column : {0, 2}) ExpectPlacesAgree(row, column);
    // Below the last whole row lies the part-shown one; nothing lies left of the first column.
    EXPECT_EQ(table_->rowAt(Page() * table_->rowHeight()), Page());
    EXPECT_FALSE(table_->indexAt(QPoint(-1, 1)).isValid());

    table_->setCurrentIndex(Index(0, 1));
    Key(Qt::Key_End);
    EXPECT_EQ(CurrentRow(), last);
    EXPECT_EQ(table_->currentIndex().column(), 1);
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
    EXPECT_EQ(table_->topRow(), Rows() - Page());
    // The last row sits at the bottom, whole.
    const QRect bottom = table_->visualRect(Index(last, 1));
    EXPECT_LE(bottom.bottom(), table_->viewport()->height());
    EXPECT_GT(bottom.bottom(), table_->viewport()->height() - table_->rowHeight());
    ExpectPlacesAgree(last, 1);
    ExpectPlacesAgree(last - Page() + 1, 4);
    EXPECT_EQ(table_->rowAt(bottom.bottom() + table_->rowHeight()), -1);  // past the last row
    EXPECT_TRUE(table_->selectionModel()->isRowSelected(last, {}));
    table_->viewport()->grab();  // paints the rows at the end

    Key(Qt::Key_PageUp);
    EXPECT_EQ(CurrentRow(), last - Page());
    EXPECT_EQ(table_->visualRect(table_->currentIndex()).top(), 0);  // scrolled to show it on top
    Key(Qt::Key_PageDown);
    EXPECT_EQ(CurrentRow(), last);
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
    Key(Qt::Key_Down);
    EXPECT_EQ(CurrentRow(), last);  // no row beyond the last

    Key(Qt::Key_Home);
    EXPECT_EQ(CurrentRow(), 0);
    EXPECT_EQ(Bar()->value(), 0);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(CurrentRow(), Page());
    EXPECT_EQ(table_->topRow(), 1);  // just enough to show it whole
    Key(Qt::Key_Up);
    EXPECT_EQ(CurrentRow(), Page() - 1);
    EXPECT_EQ(table_->topRow(), 1);

    const int middle = Rows() / 2;
    table_->scrollTo(Index(middle), QAbstractItemView::PositionAtCenter);
    const int centre = table_->viewport()->height() / 2;
    EXPECT_LE(std::abs(table_->visualRect(Index(middle)).center().y() - centre), table_->rowHeight());
    ExpectPlacesAgree(middle, 3);
    table_->scrollTo(Index(middle), QAbstractItemView::PositionAtBottom);
    EXPECT_EQ(table_->topRow(), middle - Page() + 1);
    table_->scrollTo(Index(middle), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(table_->topRow(), middle);
    EXPECT_EQ(table_->visualRect(Index(middle)).top(), 0);
    // Rows far off screen are placed far off screen, beyond the viewport's either edge.
    EXPECT_LT(table_->visualRect(Index(0)).bottom(), 0);
    EXPECT_GT(table_->visualRect(Index(last)).top(), table_->viewport()->height());
}

INSTANTIATE_TEST_SUITE_P(Counts, ListTableRowsTest, ::testing::Values(200, 3'000'000, INT_MAX),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return "Rows" + std::to_string(param.param);
                         });

TEST_F(ListTableTest, ColumnsScrollSidewaysWithTheirCaptions) {
    Show(100);
    QHeaderView* header = table_->horizontalHeader();
    const int shown = table_->viewport()->width();
    ASSERT_LT(shown, header->length());
    EXPECT_EQ(table_->horizontalScrollBar()->maximum(), header->length() - shown);
    EXPECT_EQ(header->geometry().bottom() + 1, table_->viewport()->geometry().top());

    table_->horizontalScrollBar()->setValue(100);
    EXPECT_EQ(header->offset(), 100);
    EXPECT_EQ(table_->visualRect(Index(0, 0)).left(), -100);
    EXPECT_EQ(table_->visualRect(Index(0, 2)).left(), 60);
    ExpectPlacesAgree(3, 2);

    // Right moves the current column and brings it into view.
    table_->setCurrentIndex(Index(0, 0));
    for (int i = 0; i < 4; ++i) Key(Qt::Key_Right);
    EXPECT_EQ(table_->currentIndex(), Index(0, 4));
    EXPECT_EQ(table_->horizontalScrollBar()->value(), table_->horizontalScrollBar()->maximum());
    Key(Qt::Key_Left);
    EXPECT_EQ(table_->currentIndex(), Index(0, 3));

    // A wider column widens the scroll range; hiding the captions gives their strip to the rows.
    header->resizeSection(1, 280);
    EXPECT_EQ(table_->horizontalScrollBar()->maximum(), header->length() - shown);
    const int rowsTop = table_->viewport()->geometry().top();
    header->hide();
    EXPECT_LT(table_->viewport()->geometry().top(), rowsTop);
}

TEST_F(ListTableTest, RowsAppendedWhileScrolledKeepTheTopRowAndTheSelection) {
    if (kSanitized) GTEST_SKIP() << "measures resident memory, which the sanitizer's shadow distorts";
    Show(1000);
    table_->scrollTo(Index(500), QAbstractItemView::PositionAtTop);
    table_->selectRow(503);
    ASSERT_EQ(table_->topRow(), 500);
    // A first batch and a paint settle what Qt allocates once.
    model_->Append(500'000);
    table_->viewport()->grab();
    const std::int64_t before = ResidentBytes();

    while (Rows() < 5'000'000) {
        model_->Append(500'000);
        QApplication::processEvents();
        table_->viewport()->grab();
        ASSERT_EQ(table_->topRow(), 500);
    }
    const std::int64_t grown = ResidentBytes() - before;
    EXPECT_EQ(Bar()->maximum(), Rows() - Page());
    EXPECT_EQ(CurrentRow(), 503);
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 503);
    // 4.5 million rows more: a byte per row would be 4.5 MB.
    EXPECT_LT(grown, 2 * 1024 * 1024) << "resident memory grew by " << grown << " bytes";
}

// The pixel colour at a point of the viewport as painted now.
QColor PixelAt(ListTable& table, QPoint at) { return table.viewport()->grab().toImage().pixelColor(at); }

TEST_F(ListTableTest, PaintsTheSelectedRowAcrossAndGridLinesInTheStylesColour) {
    Show(50);
    table_->setStyleSheet(QStringLiteral(
        "kestrova--ListTable { gridline-color: #ff0000; selection-background-color: #0000ff; }"));
    table_->setShowGrid(true);
    table_->scrollTo(Index(20), QAbstractItemView::PositionAtTop);
    QTest::mouseClick(table_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table_->visualRect(Index(21, 1)).center());
    ASSERT_TRUE(table_->selectionModel()->isRowSelected(21, {}));
    QApplication::processEvents();

    const QImage image = table_->viewport()->grab().toImage();
    const auto pixel = [&](QPoint at) { return image.pixelColor(at); };
    for (int column : {0, 1, 2}) {
        const QRect cell = table_->visualRect(Index(21, column));
        // Right of the text, inside the focus frame.
        const auto blank = [](const QRect& r) { return QPoint(r.right() - 4, r.center().y()); };
        if (column != 1) {  // the current cell, with the focus, is drawn a shade lighter
            EXPECT_EQ(pixel(blank(cell)), QColor(0, 0, 255)) << column;
        }
        EXPECT_NE(pixel(blank(table_->visualRect(Index(22, column)))), QColor(0, 0, 255)) << column;
        // The grid line under the row and right of the cell.
        EXPECT_EQ(pixel(QPoint(cell.center().x(), cell.bottom() + 1)), QColor(255, 0, 0)) << column;
        EXPECT_EQ(pixel(QPoint(cell.right() + 1, cell.center().y())), QColor(255, 0, 0)) << column;
    }
    table_->setShowGrid(false);
    const QRect cell = table_->visualRect(Index(22, 0));
    EXPECT_NE(PixelAt(*table_, QPoint(cell.center().x(), cell.bottom())), QColor(255, 0, 0));

    // A right click selects the row under the pointer, however far down the list is scrolled.
    const QPoint at = table_->visualRect(Index(25, 2)).center();
    QTest::mousePress(table_->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(table_->viewport(), Qt::RightButton, Qt::NoModifier, at);
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 25);
}

// A QTableView whose Home and End go to the first and the last row, as a report list's do (its
// own go to the first and the last column).
class ReportTableView final : public QTableView {
protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        if (action != MoveHome && action != MoveEnd) return QTableView::moveCursor(action, modifiers);
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return model()->index(action == MoveHome ? 0 : model()->rowCount() - 1, column);
    }
};

// Every key that moves the current cell leaves it, and the top row, where a QTableView leaves
// them.
TEST_F(ListTableTest, KeysMoveAsInAQTableView) {
    Show(200);
    ReportTableView reference;
    SetUpLikeTheTable(reference);
    reference.resize(table_->size());
    reference.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
    ASSERT_EQ(reference.viewport()->size(), table_->viewport()->size());

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    const std::vector<Press> presses{
        {Qt::Key_Down},     {Qt::Key_Down},   {Qt::Key_PageDown}, {Qt::Key_PageDown}, {Qt::Key_Up},
        {Qt::Key_PageUp},   {Qt::Key_PageUp}, {Qt::Key_PageUp},   {Qt::Key_Right},    {Qt::Key_Right},
        {Qt::Key_End},      {Qt::Key_Down},   {Qt::Key_PageDown}, {Qt::Key_PageUp},   {Qt::Key_Tab},
        {Qt::Key_Tab},      {Qt::Key_Tab},    {Qt::Key_Left},     {Qt::Key_Home},     {Qt::Key_Up},
        {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Left},     {Qt::Key_Left},     {Qt::Key_Tab},
        {Qt::Key_Tab},      {Qt::Key_Tab},    {Qt::Key_Tab},      {Qt::Key_Tab},      {Qt::Key_Tab}};
    table_->setCurrentIndex(Index(0, 0));
    reference.setCurrentIndex(Index(0, 0));
    for (std::size_t i = 0; i < presses.size(); ++i) {
        // Each view gets the key with the focus, as a user would give it.
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(table_.get()),
                                        static_cast<QAbstractItemView*>(&reference)}) {
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view));
            view->setFocus();
            QTest::keyClick(view, presses[i].key, presses[i].modifiers);
        }
        EXPECT_EQ(table_->currentIndex(), reference.currentIndex()) << "key " << i;
        EXPECT_EQ(table_->topRow(), reference.rowAt(0)) << "key " << i;
        EXPECT_EQ(table_->selectionModel()->selectedRows(), reference.selectionModel()->selectedRows())
            << "key " << i;
    }
}

// The same rows, columns, selection and scroll position in a QTableView (its row header hidden)
// and in a ListTable paint the same pixels.
TEST_F(ListTableTest, PaintsWhatAQTableViewPaints) {
    const QString sheet = QStringLiteral(
        "QTableView, kestrova--ListTable { background: #ffffff; gridline-color: #e2e2e2;"
        " selection-background-color: #cce4f7; selection-color: #000000; }"
        "QHeaderView::section { background: #f0f0f0; border: none; border-right: 1px solid #d6d6d6;"
        " border-bottom: 1px solid #d6d6d6; padding: 2px 4px; }");
    for (bool grid : {true, false}) {
        SCOPED_TRACE(grid);
        Show(60);
        table_->setStyleSheet(sheet);
        table_->setShowGrid(grid);
        table_->setTextElideMode(Qt::ElideRight);
        QTableView reference;
        SetUpLikeTheTable(reference);
        reference.setWordWrap(false);
        reference.setShowGrid(grid);
        reference.setStyleSheet(sheet);
        reference.horizontalHeader()->resizeSection(2, 20);  // cut off: elided
        table_->horizontalHeader()->resizeSection(2, 20);
        reference.resize(table_->size());
        std::vector<QImage> images;
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(table_.get()),
                                        static_cast<QAbstractItemView*>(&reference)}) {
            view->show();
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view));
            view->setFocus();
            view->scrollTo(model_->index(20, 0), QAbstractItemView::PositionAtTop);
            view->setCurrentIndex(model_->index(21, 1));
            view->horizontalScrollBar()->setValue(7);
            QApplication::processEvents();
            images.push_back(view->viewport()->grab().toImage());
        }
        ASSERT_EQ(images[0].size(), images[1].size());
        int differ = 0;
        for (int y = 0; y < images[0].height(); ++y)
            for (int x = 0; x < images[0].width(); ++x)
                if (images[0].pixel(x, y) != images[1].pixel(x, y)) ++differ;
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
}  // namespace kestrova
