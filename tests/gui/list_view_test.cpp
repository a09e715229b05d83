// TListView: the rows it stores, what its table is told and shows, its columns, and the list
// view habits it keeps (no sorting, one selected row, selection hidden without the focus,
// in-place caption edit, the auto-size column). QAbstractItemModelTester watches the model in
// every test; anything it reports fails the test.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ListModel.h"
#include "ListRowStore.h"
#include "ListTable.h"
#include "ListView.h"
#include "ProcessMessages.h"
#include "RecordRow.h"
#include "RunTimeError.h"

namespace kestrova {
namespace {

using Cells = std::vector<std::string>;

QtMessageHandler previousHandler = nullptr;
std::vector<QString> modelFaults;

void CollectModelFaults(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && qstrcmp(context.category, "qt.modeltest") == 0)
        modelFaults.push_back(text);
    else if (previousHandler)
        previousHandler(type, context, text);
}

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        modelFaults.clear();
        previousHandler = qInstallMessageHandler(CollectModelFaults);
        ListModel::SetPublishInterval(0);  // every service publishes, so tests see each step
        list_ = std::make_unique<TListView>();
        tester_ = std::make_unique<QAbstractItemModelTester>(
            list_->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        ListModel::SetPublishInterval(100);
        tester_.reset();
        list_.reset();
        qInstallMessageHandler(previousHandler);
        for (const QString& fault : modelFaults) ADD_FAILURE() << fault.toStdString();
    }

    // A table of `columns` columns, as the window's set-up makes it.
    void MakeReport(int columns = 11) {
        for (int i = 0; i < columns; ++i) list_->Columns().Add();
        list_->SetViewStyle(vsReport);
        list_->SetGridLines(true);
    }
    TListItem AddRow(const Cells& cells) {
        TListItem row = list_->Items().Add();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i == 0)
                row.SetCaption(cells[0]);
            else
                row.AddSubItem(cells[i]);
        }
        return row;
    }
    static Cells CellsOf(const TListItem& row) {
        Cells cells{row.Caption()};
        for (const std::string& item : row.SubItems()) cells.push_back(item);
        return cells;
    }
    QString Shown(int row, int column) const {
        return list_->model()->data(list_->model()->index(row, column)).toString();
    }
    ListTable* Table() const { return list_->view(); }
    QPoint CellCentre(int row, int column) const {
        return Table()->visualRect(list_->model()->index(row, column)).center();
    }

    std::unique_ptr<TListView> list_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

// --- Rows -------------------------------------------------------------------------------------

TEST_F(ListViewTest, CellsComeBackAsSetAndShowInTheirColumns) {
    MakeReport();
    const std::vector<Cells> rows = {
        {"2014-08-26 ", "00:00:01 ", "10.0.0.1 ", "GET ", "/index.html ", "- ", "80 ", "- ",
         "192.168.1.7 ", "Mozilla/5.0+(compatible;+Baiduspider/2.0) ", "200 "},
        {"日期 ", "时间 ", "服务器 ", "请求 ", "/文件/中文.html ", "q=关键词 ", "80 ", "- ",
         "::1 ", "浏览器 ", "状态"},
        {"2014-08-26 ", "00:00:02 ", "10.0.0.1 ", "GET ", "/a"},  // a short line: 5 cells
        {"caption only"},
        {},                                        // appended, never filled
        {"a ", "", " ", "", "tail"},               // empty and blank cells keep their places
    };
    for (const Cells& cells : rows) AddRow(cells);
    list_->Publish();

    ASSERT_EQ(list_->Items().Count(), static_cast<std::int64_t>(rows.size()));
    ASSERT_EQ(list_->model()->rowCount(), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        Cells expected = rows[r].empty() ? Cells{""} : rows[r];
        EXPECT_EQ(CellsOf(list_->Items()[r]), expected);
        for (int column = 0; column < 11; ++column) {
            const QString want = column < static_cast<int>(rows[r].size())
                                     ? QString::fromStdString(rows[r][column])
                                     : QString();
            EXPECT_EQ(Shown(static_cast<int>(r), column), want) << "column " << column;
        }
    }
    // Rows filled in order never need the side table.
    EXPECT_EQ(list_->store().SideRows(), 0u);
}

// --- Rows that view a loaded text ------------------------------------------------------------

// A text as a load leaves it: one buffer, shared, never changed.
SharedText TextOf(const std::string& bytes) {
    TextBuffer buffer;
    buffer.append(bytes);
    return std::make_shared<const TextBuffer>(std::move(buffer));
}

// Lines that FillRecordRow cuts in every way it can: full, short, blank pieces, a trailing
// space, more than eleven pieces, non-ASCII, a single piece.
const std::vector<std::string> kViewLines = {
    "2014-08-26 00:00:01 10.0.0.1 GET /index.html - 80 - 192.168.1.7 Mozilla/5.0 200 0 0 15",
    "a b c d e",
    "a  b   c d e f g h i j k l",
    "日期 时间 服务器 请求 /文件.html q=词 80 - ::1 浏览器 状态 尾",
    "x y z ",
    "single",
    "1 2 3 4 5 6 7 8 9 10 11",
};

// Fills one row per line of `text` (lines separated by \n) into `list`, with or without the
// text as the rows' source; returns each row's cells.
std::vector<Cells> FillFrom(TListView& list, const SharedText& text, bool asSource) {
    std::vector<Cells> rows;
    std::string_view rest = text->view();
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        TListItem row = list.Items().Add(asSource ? text : SharedText());
        try {
            FillRecordRow(row, rest.substr(0, end));
        } catch (const RunTimeError&) {
        }
        Cells cells{row.Caption()};
        for (const std::string& item : row.SubItems()) cells.push_back(item);
        rows.push_back(cells);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return rows;
}

std::string Joined(const std::vector<std::string>& lines, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST_F(ListViewTest, RowsThatViewTheirTextShowWhatCopiedRowsShowAndCostNoCopy) {
    MakeReport();
    const SharedText text = TextOf(Joined(kViewLines, 3000));
    TListView copied;
    const std::vector<Cells> expected = FillFrom(copied, text, false);
    ASSERT_EQ(copied.store().ViewRows(), 0u);

    const std::vector<Cells> viewed = FillFrom(*list_, text, true);
    EXPECT_EQ(viewed, expected);
    EXPECT_EQ(list_->store().ViewRows(), expected.size());
    EXPECT_EQ(list_->store().SideRows(), 0u);
    list_->Publish();
    for (int column = 0; column < 11; ++column) {
        EXPECT_EQ(Shown(2, column).toStdString(), column < 11 ? expected[2][column] : "") << column;
        EXPECT_EQ(Shown(3, column).toStdString(), expected[3][column]) << column;
    }
    EXPECT_EQ(Shown(1, 5), "");  // a short row stays short
    // A few bytes per row (these lines are short), where copies take at least the text itself.
    EXPECT_LT(list_->store().MemoryBytes(), text->size() / 2);
    EXPECT_GE(copied.store().MemoryBytes(), text->size());
}

TEST_F(ListViewTest, CellsFromElsewhereAreCopiedEvenWithASource) {
    MakeReport();
    const SharedText text = TextOf("a b c\n");
    const std::string other = "d e f";
    TListItem foreign = list_->Items().Add(text);
    EXPECT_THROW(FillRecordRow(foreign, other), RunTimeError);  // a short line of another text
    TListItem gap = list_->Items().Add(text);
    gap.SetCaption(text->view().substr(0, 2));
    gap.AddSubItem(text->view().substr(4, 1));  // skips "b ": not the piece that follows
    // Consecutive, but not cut after each space: shown again they would be cut elsewhere.
    TListItem twoSpaces = list_->Items().Add(text);
    twoSpaces.SetCaption(text->view().substr(0, 4));
    twoSpaces.AddSubItem(text->view().substr(4, 1));
    TListItem noSpace = list_->Items().Add(text);
    noSpace.SetCaption(text->view().substr(0, 1));
    noSpace.AddSubItem(text->view().substr(1, 3));
    TListItem ok = list_->Items().Add(text);
    ok.SetCaption(text->view().substr(0, 2));
    ok.AddSubItem(text->view().substr(2, 2));
    EXPECT_EQ(CellsOf(foreign), (Cells{"d ", "e ", "f"}));
    EXPECT_EQ(CellsOf(gap), (Cells{"a ", "c"}));
    EXPECT_EQ(CellsOf(twoSpaces), (Cells{"a b ", "c"}));
    EXPECT_EQ(CellsOf(noSpace), (Cells{"a", " b "}));
    EXPECT_EQ(CellsOf(ok), (Cells{"a ", "b "}));
    EXPECT_EQ(list_->store().ViewRows(), 1u);
}

TEST_F(ListViewTest, AnEditedCaptionOfAViewedRowKeepsItsOtherCells) {
    MakeReport();
    const SharedText text = TextOf(Joined(kViewLines, 1));
    const std::vector<Cells> rows = FillFrom(*list_, text, true);
    list_->Publish();
    ASSERT_TRUE(list_->model()->setData(list_->model()->index(0, 0), QStringLiteral("改")));
    Cells edited = rows[0];
    edited[0] = "改";
    EXPECT_EQ(CellsOf(list_->Items()[0]), edited);
    EXPECT_EQ(CellsOf(list_->Items()[1]), rows[1]);
    EXPECT_EQ(list_->store().ViewRows(), rows.size() - 1);
}

// What a load does to the rows of the log it replaces: they get copies, and the store lets
// go of the text, so the text goes with the line list.
TEST_F(ListViewTest, ReleasedTextGoesWhileItsRowsKeepShowingTheirCells) {
    MakeReport();
    SharedText first = TextOf(Joined(kViewLines, 20));
    const SharedText second = TextOf(Joined(kViewLines, 1));
    std::vector<Cells> expected = FillFrom(*list_, first, true);
    const std::vector<Cells> more = FillFrom(*list_, second, true);
    expected.insert(expected.end(), more.begin(), more.end());
    TListItem last = list_->Items().Add(first);
    last.SetCaption(first->view().substr(0, 11));  // the newest row, still being filled
    const std::weak_ptr<const TextBuffer> watch = first;

    list_->Items().ReleaseText(first);
    first.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(list_->store().ViewRows(), more.size());
    for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(CellsOf(list_->Items()[r]), expected[r]) << r;
    // The newest row, now a copy, still takes the rest of its line.
    last.AddSubItem("00:00:01 ");
    EXPECT_EQ(CellsOf(last), (Cells{"2014-08-26 ", "00:00:01 "}));
    EXPECT_EQ(list_->store().SideRows(), 0u);
    list_->Publish();
    EXPECT_EQ(Shown(0, 9).toStdString(), expected[0][9]);
}

TEST_F(ListViewTest, AHugeCellShowsItsBeginningWhileTheRowKeepsAllOfIt) {
    MakeReport();
    // 3-byte characters, so the cut would fall inside one: the view ends before it.
    std::string huge;
    for (int i = 0; i < 100'000; ++i) huge += "日";
    AddRow({"caption", huge});
    list_->Publish();
    const QString shown = Shown(0, 1);
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(ListModel::kMaxShownBytes / 3));
    EXPECT_TRUE(huge.starts_with(shown.toStdString()));
    EXPECT_EQ(list_->Items()[0].SubItems().at(0), huge);
    EXPECT_EQ(list_->model()->data(list_->model()->index(0, 1), Qt::EditRole).toString().size(), 100'000);
}

TEST_F(ListViewTest, FillRecordRowFillsARowAndLeavesAShortOneAsFarAsItGot) {
    MakeReport();
    const std::string line =
        "2014-08-26 00:00:01 10.0.0.1 GET /index.html - 80 - 192.168.1.7 Mozilla/5.0 200 0 0 15";
    TListItem full = list_->Items().Add();
    FillRecordRow(full, line);
    EXPECT_EQ(full.Caption(), "2014-08-26 ");
    ASSERT_EQ(full.SubItems().size(), 10u);
    EXPECT_EQ(full.SubItems()[9], "200 ");

    TListItem shortRow = list_->Items().Add();
    try {
        FillRecordRow(shortRow, "a b c d e");
        ADD_FAILURE() << "a line of 5 pieces must fail";
    } catch (const RunTimeError& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (5)");
    }
    EXPECT_EQ(CellsOf(shortRow), (Cells{"a ", "b ", "c ", "d ", "e"}));
    list_->Publish();
    EXPECT_EQ(Shown(1, 4), "e");
    EXPECT_EQ(Shown(1, 5), "");
}

TEST_F(ListViewTest, CountIsExactWhileTheTableLearnsOfRowsInBatches) {
    MakeReport();
    QSignalSpy inserted(list_->model(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 3; ++i) AddRow({"r"});
    EXPECT_EQ(list_->Items().Count(), 3);
    EXPECT_EQ(list_->model()->rowCount(), 0);

    list_->Publish();
    EXPECT_EQ(list_->model()->rowCount(), 3);
    for (int i = 0; i < 1000; ++i) AddRow({"r", "s"});
    EXPECT_EQ(list_->Items().Count(), 1003);
    EXPECT_EQ(list_->model()->rowCount(), 3);
    list_->Publish();
    list_->Publish();  // nothing new: tells the table nothing

    ASSERT_EQ(inserted.count(), 2);  // one batch per publish, not one per row
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 3);
    EXPECT_EQ(inserted[1][2].toInt(), 1002);
}

TEST_F(ListViewTest, WhileRowsPourInTheTableHearsOfThemOnlyOncePerInterval) {
    ListModel::SetPublishInterval(60'000);
    MakeReport();
    list_->Publish();
    AddRow({"one"});
    ServiceEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(list_->Items().Count(), 1);
    EXPECT_EQ(list_->model()->rowCount(), 0);  // not due yet: no repaint for this row
    list_->Publish();
    EXPECT_EQ(list_->model()->rowCount(), 1);

    ListModel::SetPublishInterval(1);
    AddRow({"two"});
    // The pending request fires from the plain event loop once due.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == 2; }, 5000));
}

TEST_F(ListViewTest, RowsReachTheTableAtTheNextServiceOrAnyEventLoop) {
    MakeReport();
    AddRow({"one"});
    ServiceEvents();  // the yield publishes before it lets Qt run
    EXPECT_EQ(list_->model()->rowCount(), 1);

    AddRow({"two"});
    // A modal box runs its own loop, not the yield; the rows still get there.
    QCoreApplication::processEvents();
    EXPECT_EQ(list_->model()->rowCount(), 2);
    EXPECT_EQ(Shown(1, 0), "two");

    {
        TListView gone;  // registers with the yield and must unregister when destroyed
        gone.Items().Add();
    }
    AddRow({"three"});
    ServiceEvents();
    EXPECT_EQ(list_->model()->rowCount(), 3);
}

TEST_F(ListViewTest, ClearEmptiesTheStoreAtOnceAndResetsTheTableAtPublish) {
    MakeReport();
    for (int i = 0; i < 5; ++i) AddRow({"old " + std::to_string(i), "sub"});
    list_->Publish();
    QSignalSpy reset(list_->model(), &QAbstractItemModel::modelReset);

    list_->Items().Clear();
    EXPECT_EQ(list_->Items().Count(), 0);
    EXPECT_EQ(list_->model()->rowCount(), 5);  // the table hears of it at the next publish
    EXPECT_EQ(Shown(0, 0), "");                // but never shows a cleared row's text
    EXPECT_EQ(list_->store().MemoryBytes(), ListRowStore().MemoryBytes());

    EXPECT_EQ(AddRow({"new", "x"}).Index(), 0);
    AddRow({"newer"});
    list_->Publish();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(list_->model()->rowCount(), 2);
    EXPECT_EQ(Shown(0, 0), "new");
    EXPECT_EQ(Shown(0, 1), "x");
    EXPECT_EQ(Shown(1, 1), "");

    list_->Items().Clear();
    list_->Publish();
    EXPECT_EQ(list_->model()->rowCount(), 0);
}

TEST_F(ListViewTest, ChangesOutOfOrderKeepEveryRowIntact) {
    MakeReport(13);
    TListItem first = AddRow({"a ", "b ", "c"});
    TListItem second = AddRow({"d ", "e"});
    first.SetCaption("A ");   // an older row
    first.AddSubItem("x");    // a sub-item for a row that is not the newest
    second.SetCaption("D ");  // a second caption
    TListItem third = list_->Items().Add();
    third.AddSubItem("s1");   // a sub-item before any caption
    third.SetCaption("late");
    Cells thirteen;
    for (int i = 0; i < 13; ++i) thirteen.push_back("c" + std::to_string(i));
    TListItem wide = AddRow(thirteen);  // sub-items 11 and 12 too
    TListItem after = AddRow({"f ", "g"});  // in order again after all of that

    EXPECT_EQ(CellsOf(first), (Cells{"A ", "b ", "c", "x"}));
    EXPECT_EQ(CellsOf(second), (Cells{"D ", "e"}));
    EXPECT_EQ(CellsOf(third), (Cells{"late", "s1"}));
    EXPECT_EQ(CellsOf(wide), thirteen);
    EXPECT_EQ(CellsOf(after), (Cells{"f ", "g"}));
    list_->Publish();
    EXPECT_EQ(Shown(3, 12), "c12");
    EXPECT_EQ(Shown(4, 1), "g");

    // A change to a row the table already shows repaints that row.
    QSignalSpy changed(list_->model(), &QAbstractItemModel::dataChanged);
    after.SetCaption("F");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 4);
    EXPECT_EQ(Shown(4, 0), "F");

    // A row index the list does not hold changes nothing.
    TListItem missing = list_->Items()[99];
    missing.SetCaption("nowhere");
    missing.AddSubItem("nowhere");
    EXPECT_EQ(list_->Items().Count(), 5);
    EXPECT_EQ(missing.Caption(), "");
    EXPECT_TRUE(missing.SubItems().empty());
}

TEST_F(ListViewTest, EditedCaptionShowsAndKeepsTheSubItems) {
    MakeReport();
    AddRow({"cap ", "s1 ", "s2"});
    TListItem row = AddRow({"原来 ", "子项"});
    list_->Publish();
    ListModel* model = list_->model();

    EXPECT_TRUE(model->flags(model->index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->setData(model->index(1, 1), "no"));
    EXPECT_EQ(Shown(1, 1), "子项");

    EXPECT_TRUE(model->setData(model->index(1, 0), QStringLiteral("改过的")));
    EXPECT_EQ(Shown(1, 0), "改过的");
    EXPECT_EQ(CellsOf(row), (Cells{"改过的", "子项"}));
    EXPECT_EQ(CellsOf(list_->Items()[0]), (Cells{"cap ", "s1 ", "s2"}));

    // The way a user does it: select the row, F2, type, Enter.
    list_->resize(600, 300);
    list_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    Table()->setFocus();
    Table()->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(Table(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "typed");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits from a queued call
    EXPECT_EQ(CellsOf(list_->Items()[0]), (Cells{"typed", "s1 ", "s2"}));
}

// --- Columns and the table --------------------------------------------------------------------

TEST_F(ListViewTest, AddedColumnsAreEmpty50WideAndTakeCaptionsAndWidths) {
    list_->Columns().Add();
    list_->Columns().Add();
    ASSERT_EQ(list_->Columns().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list_->Column(i).Caption(), "");
        EXPECT_EQ(list_->Column(i).Width(), 50);
        EXPECT_FALSE(list_->Column(i).AutoSize());
    }
    list_->Column(1).SetCaption(QStringLiteral("时间"));
    EXPECT_EQ(list_->Column(1).Caption(), QStringLiteral("时间"));
    EXPECT_EQ(list_->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("时间"));

    QSignalSpy resized(Table()->horizontalHeader(), &QHeaderView::sectionResized);
    struct Case {
        int width;
        bool changes;
    };
    for (const Case& c : {Case{50, false}, Case{350, true}, Case{350, false}, Case{30, true},
                          Case{0, true}}) {
        resized.clear();
        list_->Column(1).SetWidth(c.width);
        EXPECT_EQ(list_->Column(1).Width(), c.width);
        EXPECT_EQ(resized.count(), c.changes ? 1 : 0) << "width " << c.width;
    }
    EXPECT_EQ(list_->Column(0).Width(), 50);
}

TEST_F(ListViewTest, ReportViewShowsTheHeaderAndGridLines) {
    list_->Columns().Add();
    EXPECT_EQ(list_->ViewStyle(), vsIcon);
    EXPECT_TRUE(Table()->horizontalHeader()->isHidden());
    EXPECT_FALSE(Table()->showGrid());
    list_->SetViewStyle(vsReport);
    list_->SetGridLines(true);
    EXPECT_FALSE(Table()->horizontalHeader()->isHidden());
    EXPECT_TRUE(Table()->showGrid());
    // No row header: the only header is the captions' strip.
    const QList<QHeaderView*> headers = Table()->findChildren<QHeaderView*>();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers.front()->orientation(), Qt::Horizontal);
}

struct AutoSizeCase {
    int listWidth;
    std::vector<int> others;
    int rows;  // enough rows bring the vertical scroll bar, which narrows the client area
    int minimum = 0;  // the width given when the others leave none
};

void PrintTo(const AutoSizeCase& c, std::ostream* os) {
    *os << "list " << c.listWidth << " wide, " << c.others.size() << " other columns, " << c.rows
        << " rows, minimum " << c.minimum;
}

class AutoSizeTest : public ListViewTest, public ::testing::WithParamInterface<AutoSizeCase> {};

TEST_P(AutoSizeTest, TakesTheClientWidthLessTheOtherColumnsWhenTheListResizes) {
    const AutoSizeCase& c = GetParam();
    MakeReport(1 + static_cast<int>(c.others.size()));
    int othersWidth = 0;
    for (std::size_t i = 0; i < c.others.size(); ++i) {
        list_->Column(static_cast<int>(i) + 1).SetWidth(c.others[i]);
        othersWidth += c.others[i];
    }
    list_->Column(0).SetAutoSize(true);
    list_->Column(0).SetAutoSizeMinimum(c.minimum);
    list_->Column(0).SetWidth(100);
    for (int i = 0; i < c.rows; ++i) AddRow({"row"});

    list_->resize(500, 300);
    list_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    ServiceEvents();
    EXPECT_EQ(list_->Column(0).Width(), 100);  // being shown is no change of size

    for (int width : {c.listWidth, c.listWidth + 37}) {
        list_->resize(width, 300);
        const int client = Table()->viewport()->width();
        EXPECT_LE(client, width);
        if (c.rows > 0)
            EXPECT_LE(client, width - Table()->verticalScrollBar()->width());
        else
            EXPECT_GT(client, width - 10);  // the frame only
        // Whatever the others leave, however little; the minimum only when they leave nothing.
        const int rest = client - othersWidth;
        EXPECT_EQ(list_->Column(0).Width(), rest > 0 ? rest : c.minimum) << width;
        // Set-up and refresh put the width back, until the next resize.
        list_->Column(0).SetWidth(100);
        EXPECT_EQ(list_->Column(0).Width(), 100);
    }
    for (std::size_t i = 0; i < c.others.size(); ++i)
        EXPECT_EQ(list_->Column(static_cast<int>(i) + 1).Width(), c.others[i]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AutoSizeTest,
                         ::testing::Values(AutoSizeCase{800, {90, 100, 50}, 0},
                                           AutoSizeCase{400, {90, 100, 50}, 0},
                                           AutoSizeCase{600, {90, 100, 50}, 200},
                                           AutoSizeCase{150, {90, 100, 50}, 0},  // no room left
                                           AutoSizeCase{240, {90, 100, 50}, 0},
                                           // 60 px left: the column takes them, not its 100
                                           AutoSizeCase{306, {90, 100, 50}, 0, 100},
                                           AutoSizeCase{150, {90, 100, 50}, 0, 100}),
                         [](const ::testing::TestParamInfo<AutoSizeCase>& param) {
                             return "List" + std::to_string(param.param.listWidth) + "Rows" +
                                    std::to_string(param.param.rows) + "Min" +
                                    std::to_string(param.param.minimum);
                         });

TEST_F(ListViewTest, HeaderClickNeitherSortsNorSelects) {
    MakeReport(3);
    for (const char* caption : {"c", "a", "b"}) AddRow({caption, "x"});
    list_->resize(400, 200);
    list_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    ServiceEvents();

    QHeaderView* header = Table()->horizontalHeader();
    for (int section : {0, 1, 0}) {
        const QPoint at(header->sectionViewportPosition(section) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    EXPECT_EQ(Shown(0, 0), "c");
    EXPECT_EQ(Shown(1, 0), "a");
    EXPECT_EQ(Shown(2, 0), "b");
    EXPECT_FALSE(Table()->selectionModel()->hasSelection());
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(ListViewTest, TheUserResizesAColumnByItsDivider) {
    MakeReport(3);
    AddRow({"c0", "a sub-item text much wider than fifty pixels", "x"});
    list_->resize(500, 200);
    list_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    ServiceEvents();
    QHeaderView* header = Table()->horizontalHeader();
    QWidget* strip = header->viewport();
    const auto divider = [&](int section) {
        return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
                      header->height() / 2);
    };

    const QPoint from = divider(0);
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(strip, from + QPoint(40, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    EXPECT_EQ(list_->Column(0).Width(), 90);

    QTest::mouseDClick(strip, Qt::LeftButton, Qt::NoModifier, divider(1));
    EXPECT_GT(list_->Column(1).Width(), 150);  // fitted to its text
    EXPECT_EQ(list_->Column(2).Width(), 50);
}

TEST_F(ListViewTest, OneWholeRowIsSelectedAtATime) {
    MakeReport(3);
    for (int i = 0; i < 4; ++i) AddRow({"r" + std::to_string(i), "x", "y"});
    list_->resize(400, 200);
    list_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    ServiceEvents();

    struct Click {
        int row, column;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Click& click : {Click{0, 2, Qt::NoModifier}, Click{2, 1, Qt::ControlModifier},
                               Click{3, 0, Qt::ShiftModifier}}) {
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, click.modifiers,
                          CellCentre(click.row, click.column));
        const QModelIndexList selected = Table()->selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 3) << "row " << click.row;
        for (const QModelIndex& index : selected) EXPECT_EQ(index.row(), click.row);
    }
}

TEST_F(ListViewTest, SelectionShowsOnlyWhileTheListHasTheFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    list_->setParent(&window);
    // The fixture owns the list: take it out of the window before the window goes.
    struct Unparent {
        TListView* list;
        ~Unparent() { list->setParent(nullptr); }
    } unparent{list_.get()};
    layout->addWidget(list_.get());
    layout->addWidget(other);
    MakeReport(3);
    list_->SetGridLines(false);
    AddRow({"", "", ""});
    AddRow({"", "", ""});
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ServiceEvents();
    Table()->selectRow(0);

    const auto pixelOfRow = [&](int row) {
        return Table()->viewport()->grab().toImage().pixelColor(CellCentre(row, 1));
    };
    const QPalette palette = Table()->palette();
    Table()->setFocus();
    ASSERT_TRUE(Table()->hasFocus());
    EXPECT_EQ(pixelOfRow(0), palette.color(QPalette::Active, QPalette::Highlight));
    EXPECT_NE(pixelOfRow(0), pixelOfRow(1));

    other->setFocus();
    ASSERT_FALSE(Table()->hasFocus());
    EXPECT_EQ(pixelOfRow(0), pixelOfRow(1));
    EXPECT_TRUE(Table()->selectionModel()->isRowSelected(0, QModelIndex()));  // only hidden
}

// --- Cut-off cells -----------------------------------------------------------------------------

struct ToolTipCase {
    const char* name;
    std::string cell;
    int columnWidth;
    bool cutOff;
};

class CellToolTipTest : public ListViewTest, public ::testing::WithParamInterface<ToolTipCase> {};

// The tooltip that resting the pointer on a cell brings, as the plain text it shows; empty when
// none shows (no widget up the chain takes the event).
QString RestOn(ListTable* table, QPoint at) {
    QHelpEvent event(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    if (!event.isAccepted()) return {};
    EXPECT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    return shown.toPlainText();
}

// Takes a tooltip off the screen at once (hiding it otherwise waits for a timer).
void CloseToolTips() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel")) widget->hide();
}

TEST_P(CellToolTipTest, ACellCutOffByItsColumnShowsItsWholeTextAsATooltip) {
    const ToolTipCase& c = GetParam();
    MakeReport(3);
    list_->Column(1).SetWidth(c.columnWidth);
    AddRow({"caption", c.cell, "x"});
    list_->resize(600, 200);
    list_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list_.get()));
    ServiceEvents();
    const QString tip = RestOn(Table(), CellCentre(0, 1));
    if (c.cutOff)
        EXPECT_EQ(tip, Shown(0, 1));
    else
        EXPECT_EQ(tip, QString());
    // Another cell of the row that fits shows none.
    EXPECT_EQ(RestOn(Table(), CellCentre(0, 2)), QString());
    CloseToolTips();
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CellToolTipTest,
    ::testing::Values(ToolTipCase{"addressInANarrowColumn", "203.0.113.109 ", 40, true},
                      ToolTipCase{"addressThatFits", "203.0.113.109 ", 300, false},
                      ToolTipCase{"markupShownAsText", "<b>bold</b>&amp;+浏览器/2.0 ", 30, true},
                      ToolTipCase{"emptyCell", "", 5, false},
                      ToolTipCase{"loneSurrogate",
                                  "a\xED\xA0\x80"
                                  "b-long-enough-to-be-cut ",
                                  20, true}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// What a cell shows of the UTF-8 it holds: a surrogate without its partner, as the decoder of
// UTF-16 logs keeps it (three bytes ED A0..BF xx), is one replacement character, not three.
TEST_F(ListViewTest, ALoneSurrogateShowsAsOneReplacementCharacter) {
    MakeReport(2);
    const std::vector<std::pair<std::string, QString>> cases{
        {"a\xED\xA0\x80"
         "b",
         u"a\uFFFDb"_qs},
        {"\xED\xBF\xBF", u"\uFFFD"_qs},
        {"\xED\xA0\x80\xED\xB0\x80x", u"\uFFFD\uFFFDx"_qs},  // a pair split in WTF-8 stays two
        {"\xF0\x9F\x98\x80 \xED\x9F\xBF", u"\U0001F600 \uD7FF"_qs},  // well-formed: as is
        {"\xED\xA0", QString::fromUtf8("\xED\xA0")},                 // cut short: as Qt decodes it
    };
    for (const auto& [cell, shown] : cases) AddRow({cell, "x"});
    list_->Publish();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Shown(static_cast<int>(i), 0), cases[i].second) << i;
}

}  // namespace
}  // namespace kestrova
