// The main window at the keyboard, and copying a row of a result list: Tab order, Enter in the
// edit boxes and on the buttons, scrolling the lists, opening the menu without a mouse, Ctrl+C
// and the context menu "复制".

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <ostream>

#include "ListTable.h"
#include "WindowFixture.h"

namespace kestrova::testing {
namespace {

// A window that is shown and active, so that the keyboard reaches it as it reaches a user's.
class KeyboardTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    void TearDown() override {
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        WindowTest::TearDown();
    }

    static QWidget* Focus() { return QApplication::focusWidget(); }
    // Sends a key to whatever has the focus, as the keyboard does.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::activePopupWidget();
        if (!target) target = Focus() ? Focus() : form;
        QTest::keyClick(target, key, modifiers);
    }
};

// Test cases print as their names.
template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Tab order

struct TabCase {
    const char* name;
    int page;
    std::vector<QWidget*> (*cycle)(TForm1* form);
};

class TabOrderTest : public KeyboardTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabOrderTest, TabAndShiftTabWalkThePageInTheLayoutsOrder) {
    const TabCase& c = GetParam();
    form->PageControl1->setCurrentIndex(c.page);
    const std::vector<QWidget*> cycle = c.cycle(form);
    cycle.front()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(Focus(), cycle.front());

    // Round and round twice: every stop in order, the hidden controls never.
    for (std::size_t step = 1; step <= 2 * cycle.size(); ++step) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(Focus(), cycle[step % cycle.size()]) << "Tab step " << step;
    }
    for (std::size_t step = 1; step <= cycle.size(); ++step) {
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Focus(), cycle[(cycle.size() - step) % cycle.size()]) << "Shift+Tab step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, TabOrderTest,
    ::testing::Values(
        // The list first (its group box comes first), then the row of controls above it, then
        // the tabs of the page control.
        TabCase{"RangeAndKeyword", 0,
                [](TForm1* f) {
                    return std::vector<QWidget*>{f->ListView1->view(), f->Edit_FID,
                                                 f->Edit_EID,          f->ButtonReadID,
                                                 f->Edit_SearchKey,    f->Button3,
                                                 f->Button5,           f->Button6,
                                                 f->PageControl1->tabBar()};
                }},
        TabCase{"Crawler", 1,
                [](TForm1* f) {
                    return std::vector<QWidget*>{f->ListView2->view(), f->ComboBoxSpiderName,
                                                 f->Button_ReadSpider, f->PageControl1->tabBar()};
                }}),
    [](const ::testing::TestParamInfo<TabCase>& param) { return std::string(param.param.name); });

TEST_F(KeyboardTest, AResultListTakesTheFocusIntoItsTable) {
    form->ListView1->setFocus();
    EXPECT_EQ(Focus(), form->ListView1->view());
    EXPECT_TRUE(form->ListView1->hasFocus());  // the list counts as focused: its table is
}

// Enter

// A log whose lines all hold the keyword "page1" somewhere and a Baidu crawler's user agent,
// so that any view the keys might start would fill its list.
std::vector<std::string> CrawlerLines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(LogLine(i, "Mozilla/5.0+(compatible;+Baiduspider/2.0)"));
    return lines;
}

TEST_F(KeyboardTest, EnterInAnEditBoxRunsNoCommand) {
    Load(WriteLog("u_ex1.log", CrawlerLines(150)));
    form->Edit_SearchKey->setText(QStringLiteral("page1"));
    const QString panel1 = Panel(1);
    for (QLineEdit* edit : {form->Edit_FID, form->Edit_EID, form->Edit_SearchKey}) {
        const QString text = edit->text();
        edit->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            Key(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(Focus(), edit);
            EXPECT_EQ(edit->text(), text);
        }
    }
    EXPECT_EQ(form->ListView1->Items().Count(), 0);
    EXPECT_EQ(form->ListView2->Items().Count(), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Panel(1), panel1);
    EXPECT_EQ(Panel(2), QString());
}

struct ButtonKeyCase {
    const char* name;
    TButton* TForm1::*button;
    int page;
    Qt::Key key;
    // What the click shows: the list it fills and the count, or the message it gives.
    TListView* TForm1::*list;
    std::int64_t rows;
    const char* message;
};

class ButtonKeyTest : public KeyboardTest, public ::testing::WithParamInterface<ButtonKeyCase> {};

TEST_P(ButtonKeyTest, AFocusedButtonIsClickedByItsKey) {
    const ButtonKeyCase& c = GetParam();
    Load(WriteLog("u_ex1.log", CrawlerLines(150)));
    form->PageControl1->setCurrentIndex(c.page);
    TButton* button = form->*c.button;
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(Focus(), button);
    Key(c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (c.list) {
        EXPECT_EQ((form->*c.list)->Items().Count(), c.rows);
    }
    if (c.message) {
        EXPECT_EQ(messages, std::vector<QString>{QString::fromUtf8(c.message)});
    } else {
        EXPECT_TRUE(messages.empty());
    }
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonKeyTest,
    ::testing::Values(
        ButtonKeyCase{"ReadIdReturn", &TForm1::ButtonReadID, 0, Qt::Key_Return, &TForm1::ListView1, 100, nullptr},
        ButtonKeyCase{"ReadIdSpace", &TForm1::ButtonReadID, 0, Qt::Key_Space, &TForm1::ListView1, 100, nullptr},
        ButtonKeyCase{"NextPageKeypadEnter", &TForm1::Button5, 0, Qt::Key_Enter, &TForm1::ListView1, 50, nullptr},
        ButtonKeyCase{"KeywordWithoutKeyword", &TForm1::Button3, 0, Qt::Key_Return, nullptr, 0,
                      "关键词不可为空或日志文件没有加载！"},
        ButtonKeyCase{"NoPreviousPage", &TForm1::Button6, 0, Qt::Key_Return, nullptr, 0, "没有上一页了！"},
        ButtonKeyCase{"Crawler", &TForm1::Button_ReadSpider, 1, Qt::Key_Return, &TForm1::ListView2, 150, nullptr}),
    [](const ::testing::TestParamInfo<ButtonKeyCase>& param) { return std::string(param.param.name); });

// Scrolling

struct ScrollCase {
    const char* name;
    TListView* TForm1::*list;
    TButton* TForm1::*view;
    int page;
    std::int64_t rows;
};

class ScrollTest : public KeyboardTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollTest, ArrowsPagesHomeAndEndMoveTheSelectedRowAndScroll) {
    const ScrollCase& c = GetParam();
    Load(WriteLog("u_ex1.log", CrawlerLines(400)));
    form->PageControl1->setCurrentIndex(c.page);
    Run(form->*c.view);
    TListView* list = form->*c.list;
    ASSERT_EQ(list->Items().Count(), c.rows);
    list->Publish();
    QApplication::processEvents();  // the table lays out its rows and scroll range
    ListTable* table = list->view();
    const QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the rows must not all fit";

    table->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Down);
    const std::int64_t first = list->SelectedRow();
    ASSERT_GE(first, 0);
    Key(Qt::Key_Down);
    EXPECT_EQ(list->SelectedRow(), first + 1);
    EXPECT_EQ(bar->value(), 0);

    Key(Qt::Key_PageDown);
    const std::int64_t afterPage = list->SelectedRow();
    EXPECT_GT(afterPage, 10);  // a page of a list some 600 pixels high holds dozens of rows
    EXPECT_GT(bar->value(), 0);
    Key(Qt::Key_Up);
    EXPECT_EQ(list->SelectedRow(), afterPage - 1);

    Key(Qt::Key_End);
    EXPECT_EQ(list->SelectedRow(), c.rows - 1);
    EXPECT_EQ(bar->value(), bar->maximum());
    Key(Qt::Key_PageUp);
    EXPECT_LT(list->SelectedRow(), c.rows - 1);
    EXPECT_LT(bar->value(), bar->maximum());
    Key(Qt::Key_Home);
    EXPECT_EQ(list->SelectedRow(), 0);
    EXPECT_EQ(bar->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ScrollTest,
    ::testing::Values(ScrollCase{"RangeList", &TForm1::ListView1, &TForm1::ButtonReadID, 0, 100},
                      ScrollCase{"CrawlerList", &TForm1::ListView2, &TForm1::Button_ReadSpider, 1, 400}),
    [](const ::testing::TestParamInfo<ScrollCase>& param) { return std::string(param.param.name); });

// The menu

struct MenuKeyCase {
    const char* name;
    std::vector<Qt::Key> keys;
    // What choosing the item did: the file dialog of the load command asked, or the upgrade
    // page opened.
    bool dialogAsked;
    bool pageOpened;
};

class MenuKeyTest : public KeyboardTest, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeyTest, TheKeyboardReachesEveryMenuItem) {
    const MenuKeyCase& c = GetParam();
    form->Edit_FID->setFocus();
    for (Qt::Key key : c.keys) Key(key);
    EXPECT_EQ(dialogInitialPaths.size(), c.dialogAsked ? 1u : 0u);
    EXPECT_EQ(openedUrls.size(), c.pageOpened ? 1u : 0u);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    ::testing::Values(
        MenuKeyCase{"F10OpensTheFileMenu", {Qt::Key_F10, Qt::Key_Down, Qt::Key_Return}, true, false},
        // 工具 sits between 文件 and 关于.
        MenuKeyCase{"F10ThenRightToTheAboutMenu", {Qt::Key_F10, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, false, true},
        MenuKeyCase{"AltThenDown", {Qt::Key_Alt, Qt::Key_Down, Qt::Key_Return}, true, false},
        MenuKeyCase{"AltThenRight", {Qt::Key_Alt, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, false, true},
        MenuKeyCase{"EscapeChoosesNothing", {Qt::Key_F10, Qt::Key_Down, Qt::Key_Escape, Qt::Key_Escape}, false, false}),
    [](const ::testing::TestParamInfo<MenuKeyCase>& param) { return std::string(param.param.name); });

TEST_F(KeyboardTest, F10OpensTheFirstMenuAndAltHighlightsIt) {
    form->Edit_EID->setFocus();
    Key(Qt::Key_F10);
    EXPECT_EQ(form->MainMenu1->activeAction(), form->N1->menuAction());
    EXPECT_TRUE(form->N1->isVisible());
    Key(Qt::Key_Escape);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(form->N1->isVisible());

    form->Edit_EID->setFocus();
    Key(Qt::Key_Alt);
    EXPECT_EQ(form->MainMenu1->activeAction(), form->N1->menuAction());
    EXPECT_FALSE(form->N1->isVisible());  // highlighted; Down or Enter opens it
    Key(Qt::Key_Escape);
    EXPECT_EQ(form->MainMenu1->activeAction(), nullptr);
}

// Copying a row

// Lines cut at spaces, as the views show them: a whole IIS line of 14 fields, a line of exactly
// 11, and a line of 5 pieces, at which the range view stops with the row filled as far as the
// line went.
const std::string kFullLine =
    "2026-12-01 08:00:07 10.0.0.5 GET /index.html id=7 443 - 203.0.113.9 "
    "Mozilla/5.0+(compatible;+Baiduspider/2.0) https://example.org/ 200 0 0 15";
const std::string kElevenFields = "d t s m /f q 80 u 1.2.3.4 agent 404";
const std::string kFivePieces = "a b c d e";

class CopyTest : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        Load(WriteLog("u_ex1.log", {kFullLine, kElevenFields, kFivePieces}));
        Run(form->ButtonReadID);
        ASSERT_EQ(form->ListView1->Items().Count(), 3);
        form->ListView1->Publish();
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }
    ListTable* Table() const { return form->ListView1->view(); }
    QPoint RowCentre(int row, int column = 1) const {
        return Table()->visualRect(Table()->model()->index(row, column)).center();
    }
    void ClickRow(int row, int column = 1) {
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(row, column));
    }
    // A right click: the press selects the row under the pointer, then the context menu asks.
    QMenu* RightClick(QPoint at) {
        QTest::mousePress(Table()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, Table()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Table()->viewport(), &event);
        QTest::mouseRelease(Table()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QString Clipboard() { return QApplication::clipboard()->text(); }
};

const QString kFullRow = QStringLiteral(
    "2026-12-01 \t08:00:07 \t10.0.0.5 \tGET \t/index.html \tid=7 \t443 \t- \t203.0.113.9 \t"
    "Mozilla/5.0+(compatible;+Baiduspider/2.0) \thttps://example.org/ ");
const QString kElevenRow = QStringLiteral("d \tt \ts \tm \t/f \tq \t80 \tu \t1.2.3.4 \tagent \t404");
const QString kShortRow = QStringLiteral("a \tb \tc \td \te\t\t\t\t\t\t");

TEST_F(CopyTest, CtrlCCopiesTheSelectedRowAsItsElevenCellsJoinedByTabs) {
    const std::vector<QString> expected{kFullRow, kElevenRow, kShortRow};
    for (int row = 0; row < 3; ++row) {
        ClickRow(row);
        ASSERT_EQ(form->ListView1->SelectedRow(), row);
        Key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(Clipboard(), expected[row]) << "row " << row;
        EXPECT_EQ(Clipboard().count(QLatin1Char('\t')), 10) << "row " << row;
    }
    // The keyboard moves the selection; Ctrl+C follows it.
    Key(Qt::Key_Up);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), kElevenRow);
    // Copying changes nothing in the list.
    EXPECT_EQ(form->ListView1->Items().Count(), 3);
    EXPECT_EQ(Cells(form->ListView1, 1).size(), 11u);
}

TEST_F(CopyTest, CtrlCWithoutASelectedRowLeavesTheClipboardAlone) {
    Table()->setFocus(Qt::OtherFocusReason);
    Table()->clearSelection();
    ASSERT_EQ(form->ListView1->SelectedRow(), -1);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), QStringLiteral("before"));
}

TEST_F(CopyTest, ACaptionEditedInPlaceIsCopiedAsItNowReads) {
    ClickRow(1);
    Table()->setCurrentIndex(Table()->model()->index(1, 0));  // the caption, which a user may edit
    Key(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(Focus());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "edited");
    // Ctrl+C inside the editor is the editor's own copy, of its selected text.
    editor->selectAll();
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), QStringLiteral("edited"));
    Key(Qt::Key_Return);
    QApplication::processEvents();  // the editor commits and closes from a queued call
    ASSERT_EQ(Focus(), Table());
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), QStringLiteral("edited\tt \ts \tm \t/f \tq \t80 \tu \t1.2.3.4 \tagent \t404"));
}

TEST_F(CopyTest, TheContextMenuCopiesTheRowUnderThePointer) {
    ClickRow(0);
    QMenu* menu = RightClick(RowCentre(2));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* copy = menu->actions().front();
    EXPECT_EQ(copy->text(), QStringLiteral("复制"));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(form->ListView1->SelectedRow(), 2);
    copy->trigger();
    menu->close();
    EXPECT_EQ(Clipboard(), kShortRow);
    EXPECT_EQ(form->ListView1->SelectedRow(), 2);
}

TEST_F(CopyTest, TheContextMenuOfAListWithoutSelectionOffersNothingToCopy) {
    TListView* list = form->ListView2;  // the crawler list: no rows yet
    form->PageControl1->setCurrentIndex(1);
    ListTable* table = list->view();
    const QPoint at = table->viewport()->rect().center();
    QTest::mousePress(table->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_EQ(Clipboard(), QStringLiteral("before"));
}

TEST_F(CopyTest, TheCrawlerListCopiesItsRowsToo) {
    // A crawler search ends at a line too short to have a user agent; this log has none.
    Load(WriteLog("u_ex2.log", {kElevenFields, kFullLine}));
    form->PageControl1->setCurrentIndex(1);
    Run(form->Button_ReadSpider);  // the Baidu crawler: the whole line only
    ASSERT_EQ(form->ListView2->Items().Count(), 1);
    form->ListView2->Publish();
    ListTable* table = form->ListView2->view();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(0, 0)).center());
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), kFullRow);
}

}  // namespace
}  // namespace kestrova::testing
