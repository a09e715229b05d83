// The main window: start-up state, style, boxes, the load command, exit and upgrade.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "Commands.h"
#include "Dialogs.h"
#include "ListTable.h"
#include "ProcessMessages.h"
#include "Seams.h"
#include "StyleManager.h"
#include "WindowFixture.h"

namespace kestrova::testing {
namespace {

// Indexed by column. Both lists share these eleven captions; ListView1 has four more columns, 11
// to 14, whose captions are empty and which are checked apart.
const std::vector<std::string> kCaptions{"日期", "时间", "服务器", "请求", "请求文件", "请求参数",
                                         "客户端口", "未知", "客户端IP", "客户端浏览器", "状态"};
const std::vector<int> kSetupWidths{100, 90, 100, 50, 150, 150, 60, 30, 100, 350, 100};
// The widths after Button_ShuaXin is clicked. They differ from the set-up widths at two indexes:
// column 8 goes from 100 to 110 and column 9 from 350 to 550, so a test that compares against the
// wrong table fails on those two.
const std::vector<int> kRefreshWidths{100, 90, 100, 50, 150, 150, 60, 30, 110, 550, 100};

using StartUpTest = WindowTest;

TEST_F(StartUpTest, WindowShowsItsTitlesAndDefaultTexts) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kestrova1.01.20140826"));
    EXPECT_EQ(SoftCode, "Quorvex");
    EXPECT_EQ(SoftName, "Kestrova");
    ASSERT_EQ(form->PageControl1->count(), 3);
    EXPECT_EQ(form->PageControl1->tabText(0), QStringLiteral("Kestrova"));
    EXPECT_EQ(form->PageControl1->tabText(1), QStringLiteral("搜索引擎抓取日志"));
    EXPECT_EQ(form->PageControl1->tabText(2), QStringLiteral("关于"));
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
    EXPECT_EQ(form->Edit_FID->text(), QStringLiteral("0"));
    EXPECT_EQ(form->Edit_EID->text(), QStringLiteral("100"));
    EXPECT_EQ(form->Edit_SearchKey->text(), QString());
    EXPECT_EQ(form->Edit_SoftVer->text(), QStringLiteral("1.01.20140826"));
    EXPECT_EQ(form->Label1->text(), QString::fromUtf8(MakerSite));
    EXPECT_TRUE(LogFileName.empty());
    // Before the first load command there is no line list at all. A cancelled load already creates
    // an empty one, so null and empty are two different states here.
    EXPECT_EQ(LogLines, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Panel(i), QString()) << i;
}

TEST_F(StartUpTest, CrawlerDropDownIsPickOnlyAndStartsWithBaidu) {
    QComboBox* combo = form->ComboBoxSpiderName;
    EXPECT_FALSE(combo->isEditable());
    const QStringList expected{"百度搜索", "谷歌搜索", "搜狗搜索", "360搜索", "必应搜索"};
    // The items are gathered into one list so that a single comparison fixes the texts, their
    // order and their number.
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, expected);
    EXPECT_EQ(combo->currentText(), QStringLiteral("百度搜索"));
}

TEST_F(StartUpTest, HiddenControlsAreNeverShown) {
    // In Qt a child of a window that is not shown reports isVisible() as false. Without show() the
    // four negative checks would pass for a control that is not hidden; the ButtonReadID check
    // proves that the window really is up.
    form->show();
    EXPECT_FALSE(form->GroupBox3->isVisible());
    EXPECT_FALSE(form->Button_ShuaXin->isVisible());
    EXPECT_FALSE(form->Button4->isVisible());
    EXPECT_FALSE(form->Edit_SoftVer->isVisible());
    EXPECT_TRUE(form->ButtonReadID->isVisible());
}

TEST_F(StartUpTest, BothListsHaveTheirColumnsAndSetUpWidths) {
    TListView* list1 = form->ListView1;
    TListView* list2 = form->ListView2;
    ASSERT_EQ(list1->Columns().Count(), 15);
    ASSERT_EQ(list2->Columns().Count(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(list1->Column(i).Caption(), QString::fromStdString(kCaptions[i])) << i;
        EXPECT_EQ(list2->Column(i).Caption(), QString::fromStdString(kCaptions[i])) << i;
    }
    for (int i = 11; i < 15; ++i) {
        EXPECT_EQ(list1->Column(i).Caption(), QString()) << i;
        EXPECT_EQ(list1->Column(i).Width(), 50) << i;
    }
    EXPECT_EQ(Widths(list2, 11), kSetupWidths);
    EXPECT_EQ(Widths(list1, 11), kSetupWidths);
    EXPECT_TRUE(list1->Column(0).AutoSize());
    EXPECT_EQ(list1->ViewStyle(), vsReport);
    EXPECT_TRUE(list1->GridLines());
    EXPECT_TRUE(list2->GridLines());
}

// Column 0 takes what the other columns leave of the viewport. At set-up columns 1 to 14 need 1180
// + 4 * 50 = 1380 px. The test goes through three states in turn: the default size, a window 900
// px wider, and a window sized so that just 60 px are left.
TEST_F(StartUpTest, DateColumnAutoSizesWithTheListButNeverVanishes) {
    form->show();
    ServiceEvents();
    // At the default size the other columns already fill the list: the date column keeps 100.
    EXPECT_EQ(form->ListView1->Column(0).Width(), 100);
    form->resize(form->width() + 900, form->height());
    ServiceEvents();
    int others = 0;
    for (int i = 1; i < 15; ++i) others += form->ListView1->Column(i).Width();
    const int client = form->ListView1->view()->viewport()->width();
    // Makes sure the window is wide enough for the next check to mean something: with a remainder
    // of 100 or less, the set-up width could pass for an auto-sized one.
    EXPECT_GT(client - others, 100);
    EXPECT_EQ(form->ListView1->Column(0).Width(), client - others);
    // Refresh puts the fixed 100 back even though the window is still wide; the remainder is given
    // to the column again at the next resize, below.
    form->Button_ShuaXin->Click();
    EXPECT_EQ(form->ListView1->Column(0).Width(), 100);

    // Less than 100 left is still what the rule gives: 60 px, not 100 and a scroll bar.
    others = 0;
    // The sum has to be taken afresh, because the refresh widened columns 8 and 9: 1380 + 10 + 200
    // = 1590.
    for (int i = 1; i < 15; ++i) others += form->ListView1->Column(i).Width();
    // Changes the window by the difference between the wanted viewport width, others + 60, and the
    // present one. This relies on the viewport growing and shrinking by the same number of pixels
    // as the window, which the first check after it confirms.
    form->resize(form->width() + others + 60 - form->ListView1->view()->viewport()->width(),
                 form->height());
    ServiceEvents();
    EXPECT_EQ(form->ListView1->view()->viewport()->width() - others, 60);
    EXPECT_EQ(form->ListView1->Column(0).Width(), 60);
}

TEST_F(StartUpTest, RefreshRestoresBothListsButNeverTheExtraColumns) {
    // One width is spoiled on each side of the limit: column 9 is among the eleven that a refresh
    // resets, column 12 of the other list is not and has to keep its 77.
    form->ListView2->Column(9).SetWidth(20);
    form->ListView1->Column(12).SetWidth(77);
    form->Button_ShuaXin->Click();
    EXPECT_EQ(Widths(form->ListView1, 11), kRefreshWidths);
    EXPECT_EQ(Widths(form->ListView2, 11), kRefreshWidths);
    EXPECT_EQ(form->ListView1->Column(12).Width(), 77);
}

TEST_F(StartUpTest, StyleIsFoundWithoutRegardToCaseAndAMissingOneIsReported) {
    EXPECT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("light")));
    EXPECT_TRUE(styleErrors.empty());

    // The style folder is static state of TStyleManager and outlives this test. It is put back
    // before the ASSERT, which returns from the test at once when it fails and would otherwise
    // leave later tests with a folder that does not exist.
    const QString folder = TStyleManager::StyleFolder();
    TStyleManager::SetStyleFolder(QDir::tempPath() + QStringLiteral("/no-such-style-folder"));
    EXPECT_FALSE(TStyleManager::TrySetStyle(QStringLiteral("Light")));
    TStyleManager::SetStyleFolder(folder);
    ASSERT_EQ(styleErrors.size(), 1u);
    EXPECT_EQ(styleErrors[0], QStringLiteral("Style 'Light' not found"));
}

// The status-bar panels show their edges, as a desktop status bar draws them: every panel's
// left and right edge differs from the panel inside, in the program's style and without it.
struct PanelEdgeCase {
    const char* name;
    bool lightStyle;
};

class StatusBarEdgeTest : public WindowTest, public ::testing::WithParamInterface<PanelEdgeCase> {
protected:
    // The style sheet belongs to the application object, not to the window, so it would stay in
    // force for the tests that follow unless it is cleared here.
    void TearDown() override {
        qApp->setStyleSheet(QString());
        WindowTest::TearDown();
    }
};

TEST_P(StatusBarEdgeTest, EachPanelShowsItsEdges) {
    if (GetParam().lightStyle)
        ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Light")));
    else
        qApp->setStyleSheet(QString());
    form->show();
    // Pending layout and paint events have to run first; otherwise the grabbed image and the label
    // geometries might not show the final layout.
    ServiceEvents();
    const QImage image = form->StatusBar1->grab().toImage();
    std::vector<QRect> panels;
    // Only direct children are taken, since geometry() is relative to the parent: for these labels
    // that is the status bar itself, so the rectangles can be used as coordinates in the grabbed
    // image.
    for (const QLabel* label : form->StatusBar1->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        panels.push_back(label->geometry());
    // The order of findChildren is not the order on the screen, and the width checks below go by
    // position from the left.
    std::sort(panels.begin(), panels.end(), [](QRect a, QRect b) { return a.left() < b.left(); });
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0].width(), 500);
    EXPECT_EQ(panels[1].width(), 250);
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const int y = panels[i].center().y();
        const QRgb inside = image.pixel(panels[i].center().x(), y);  // no text: the panel's face
        EXPECT_NE(image.pixel(panels[i].left(), y), inside) << "left edge of panel " << i;
        // QRect::right() is left + width - 1, the last pixel column inside the panel. A 500 px
        // panel that starts at 0 is sampled at 499, not in the gap after it.
        EXPECT_NE(image.pixel(panels[i].right(), y), inside) << "right edge of panel " << i;
    }
}

// The last argument turns the name field into the test's suffix, as in
// EachPanelShowsItsEdges/LightStyle. GoogleTest wants such names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Styles, StatusBarEdgeTest,
                         ::testing::Values(PanelEdgeCase{"LightStyle", true},
                                           PanelEdgeCase{"QtStyle", false}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A log enters the window only through the load command: nothing dropped on the window or its
// lists is taken. And the window writes no file: a session of every command leaves an empty home
// and the log's folder as it was.
TEST_F(StartUpTest, ALogEntersOnlyByTheLoadCommandAndNothingIsWritten) {
    // One line with the Baidu crawler and one without, so that the crawler command further down
    // has to pick exactly one row out of two.
    const QString log = WriteLog("a.log", {LogLine(0, "Baiduspider"), LogLine(1)});
    for (QWidget* target :
         {static_cast<QWidget*>(form), static_cast<QWidget*>(form->ListView1),
          form->ListView1->view()->viewport(), form->ListView2->view()->viewport(),
          static_cast<QWidget*>(form->Edit_SearchKey)}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(log)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_FALSE(enter.isAccepted() && target->acceptDrops())
            << target->metaObject()->className();
        // The drop is sent whatever the answer to the drag-enter was. A handler that takes files
        // without accepting the drag first would therefore still show up in the three state checks
        // after the loop.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    EXPECT_TRUE(LogFileName.empty());
    EXPECT_EQ(LogLines, nullptr);
    EXPECT_EQ(form->Edit_SearchKey->text(), QString());

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // All five variables point at the same empty folder, so a settings, data, cache or state file
    // placed by way of one of them would turn up in the listing at the end.
    const QByteArray vars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                               "XDG_STATE_HOME"};
    // The optional keeps a variable that was not set apart from one set to an empty value; the
    // first has to be unset again afterwards, the second put back as empty.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
    for (const QByteArray& var : vars) {
        saved.emplace_back(
            var, qEnvironmentVariableIsSet(var) ? std::optional(qgetenv(var)) : std::nullopt);
        qputenv(var, home.path().toLocal8Bit());
    }
    Load(log);
    Run(form->ButtonReadID);
    form->Edit_SearchKey->setText(QStringLiteral("page"));
    Run(form->Button3);
    Run(form->Button_ReadSpider);
    Run(form->N4);
    form->ListView1->view()->selectRow(0);
    form->ListView1->CopySelectedRow();
    // The environment is process-wide, so it is restored as soon as the commands are done, before
    // the results are checked.
    for (const auto& [var, value] : saved) value ? qputenv(var, *value) : qunsetenv(var);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(form->ListView2->Items().Count(), 1);
    // Hidden entries are listed too, because configuration files and folders often begin with a
    // dot, and a plain listing would miss them.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(
        QFileInfo(log).dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("a.log")});
}

// The rule compares the last character with the period (46). A slash (47), a letter or a Chinese
// character is above it and gets a period; a comma (44), a closing parenthesis (41) and the period
// itself are not and stay as they are. An empty message has no last character and stays empty.
TEST(ErrorBoxText, AddsAPeriodOnlyAfterACharacterAboveThePeriod) {
    const std::vector<std::pair<QString, QString>> cases{
        {"List index out of bounds (5)", "List index out of bounds (5)"},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"ends with a period.", "ends with a period."},
        {"ends with a comma,", "ends with a comma,"},
        {"ends with a slash/", "ends with a slash/."},
        {"路径", "路径."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown) << message.toStdString();
}

using LoadTest = WindowTest;

TEST_F(LoadTest, LoadedFileShowsItsCountAndDropsTheHeader) {
    const QString path = WriteLog("a.log", 1520);
    Load(path);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Panel(0), QStringLiteral("日志文件加载完毕..."));
    EXPECT_EQ(Panel(1), QStringLiteral("日志共1520条"));
    EXPECT_EQ(LogFileName, path.toStdString());
    // The count excludes the header lines, and the first entry has to be the first log line: a
    // load that dropped one header line too few or too many would fail on one of these checks.
    ASSERT_EQ(LogLines->Count(), 1520);
    EXPECT_EQ(LogLines->Line(0), LogLine(0));
}

// Cancelling still replaces the null LogLines with an empty list, but the name stays empty. A
// range view run after that asks for a log file instead of filling the list.
TEST_F(LoadTest, CancelAtFirstLoadLeavesNoLogLoaded) {
    Load(std::nullopt);
    EXPECT_TRUE(LogFileName.empty());
    ASSERT_NE(LogLines, nullptr);
    EXPECT_EQ(LogLines->Count(), 0);
    EXPECT_EQ(Panel(0), QString());
    Run(form->ButtonReadID);
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("请加载日志文件！")});
}

TEST_F(LoadTest, CancelAfterALoadEmptiesTheLinesButKeepsNameAndStatus) {
    const QString path = WriteLog("a.log", 10);
    Load(path);
    Load(std::nullopt);
    // The name and the status text still describe the first load while the list is already empty,
    // so the 10 in the status bar is not a measure of what LogLines holds at that point.
    EXPECT_EQ(LogFileName, path.toStdString());
    EXPECT_EQ(LogLines->Count(), 0);
    EXPECT_EQ(Panel(1), QStringLiteral("日志共10条"));
    // The dialog opened the second time with the first path filled in.
    ASSERT_EQ(dialogInitialPaths.size(), 2u);
    EXPECT_EQ(dialogInitialPaths[1], path);
}

// One row of the failure table. The bytes are written to a file called `name`, except for the
// marker "<missing>": then the path gone.log is used without creating it, and `name` serves only
// to label the test.
struct FailedLoad {
    std::string name;
    std::string bytes;
    std::string error;  // empty: the path's open error is expected
    bool typed = false;  // the path typed into the real file dialog
};

class LoadFailureTest : public WindowTest, public ::testing::WithParamInterface<FailedLoad> {
protected:
    // The load command through the real file dialog: once it is open, the name in its box is
    // noted, `path` typed over it and Enter pressed, as a person does. A dialog that refuses
    // the name (and says so in a box of its own) is closed, and the load cancelled.
    void LoadTyping(const QString& path) {
        // Just the file chooser is to be the real one, while errors and messages go on being
        // recorded. RestoreDefaultSeams replaces the whole set, so the recording seams are copied
        // first, the real chooser is picked out of the defaults, and then the copy goes back with
        // that one entry changed.
        const PlatformSeams recorded = Seams();
        RestoreDefaultSeams();
        const auto realChooser = Seams().chooseFile;
        Seams() = recorded;
        Seams().chooseFile = realChooser;
        // Has to be armed before Run: the modal dialog keeps Run from returning, and the timer
        // fires inside the dialog's own event loop.
        TypeWhenOpen(path, 100);
        Run(form->IIS1);
    }
    QString nameShown_;
    bool dialogTookTheName_ = false;

private:
    // Polls for the dialog: the first look comes with the next round of the event loop, later ones
    // 10 ms apart. Starting from 100 that makes about one second, after which it gives up and
    // dialogTookTheName_ stays false.
    void TypeWhenOpen(const QString& path, int attempts) {
        // The path is captured by value because this function has returned by the time the timer
        // fires. With the form as context object, Qt drops the callback if the form is destroyed
        // first.
        QTimer::singleShot(attempts == 100 ? 0 : 10, form, [this, path, attempts] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                if (attempts > 0) TypeWhenOpen(path, attempts - 1);
                return;
            }
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            // The box may hold a bare file name; joined to the dialog's folder it can be compared
            // with the full path of the earlier load. It has to be read before the typing replaces
            // it.
            nameShown_ = QDir(dialog->directory()).filePath(edit->text());
            // The name box has the focus, as in an open dialog on a desktop: typing over the
            // chosen name then drops that file's selection in the list.
            QApplication::setActiveWindow(dialog);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, path);
            // Queued before Return is pressed, since a warning box opened by that key press would
            // block inside keyClick. The timer then fires in the box's event loop and closes it.
            // If the name was accepted, there is no message box to find and the cast gives null.
            QTimer::singleShot(0, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->reject();
            });
            QTest::keyClick(edit, Qt::Key_Return);
            // An accepted dialog hides itself. One that is still visible refused the name and has
            // to be rejected, or the load command would go on waiting.
            dialogTookTheName_ = !dialog->isVisible();
            if (!dialogTookTheName_) dialog->reject();
        });
    }
};

TEST_P(LoadFailureTest, FailureShowsTheErrorAndLeavesTheProgressText) {
    const FailedLoad& c = GetParam();
    const QString previous = WriteLog("ok.log", 3);
    // A good load first, so that each text left over from it can be told from what the failing
    // load changes.
    Load(previous);
    // A missing name that no file of the folder starts with: the dialog's completer, filled
    // asynchronously, would otherwise offer that file when Return is pressed.
    const QString path = c.bytes == "<missing>"
                             ? QFileInfo(WriteFile("x", "")).dir().filePath(QStringLiteral("gone.log"))
                             : WriteFile(c.name, c.bytes);
    if (c.typed) {
        LoadTyping(path);
        EXPECT_TRUE(dialogTookTheName_);
        EXPECT_EQ(nameShown_, previous);  // the dialog opens on the path chosen before
    } else {
        Load(path);
    }
    ASSERT_EQ(errors.size(), 1u);
    const std::string expected =
        c.error.empty() ? "Cannot open file \"" + path.toStdString() + "\". No such file or directory." : c.error;
    EXPECT_EQ(errors[0].toStdString(), expected);
    // The expectations show how far a failing load gets: the progress text, the new file name and
    // the emptied list are already in place, while the count of 3 from the earlier load remains,
    // as that panel changes only on success.
    EXPECT_EQ(Panel(0), QStringLiteral("正在加载日志文件..."));
    EXPECT_EQ(Panel(1), QStringLiteral("日志共3条"));
    EXPECT_EQ(LogFileName, path.toStdString());
    EXPECT_EQ(LogLines->Count(), 0);
}

// The first two rows have fewer lines than the four of the header, and both report index 0. The
// next two hold bytes that are not valid in the encoding their leading byte-order mark announces.
// The last two ask for a file that is not there, once through the replaced chooser and once typed
// into the real dialog.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(
        FailedLoad{"empty.log", "", "List index out of bounds (0)"},
        FailedLoad{"three.log", "a\r\nb\r\nc\r\n", "List index out of bounds (0)"},
        FailedLoad{
            "bad-utf8.log", "\xEF\xBB\xBF#a\r\n#b\r\n\xC3\x28\r\n",
            "No mapping for the Unicode character exists in the target multi-byte code page."},
        FailedLoad{
            "odd-utf16.log", "\xFF\xFE\x41",
            "No mapping for the Unicode character exists in the target multi-byte code page."},
        FailedLoad{"gone.log", "<missing>", ""},
        FailedLoad{"typed missing.log", "<missing>", "", true}),
    [](const auto& paramInfo) {
        std::string name = paramInfo.param.name;
        // Turns "typed missing.log" into typed_missing_log, which GoogleTest accepts as a name.
        // The cast is needed because isalnum is undefined for negative char values.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The boundary next to the three-line failure case: a file that is all header is a valid log with
// no entries, not an error.
TEST_F(LoadTest, FileOfExactlyFourLinesLoadsNoLine) {
    Load(WriteLog("four.log", 0));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Panel(1), QStringLiteral("日志共0条"));
}

TEST_F(LoadTest, LoadingTheSameFileAgainReadsItFromDisk) {
    const QString path = WriteLog("a.log", 5);
    Load(path);
    // Same name, so the file is overwritten. A load that kept the old lines because the path had
    // not changed would still say 5.
    WriteLog("a.log", 7);
    Load(path);
    EXPECT_EQ(Panel(1), QStringLiteral("日志共7条"));
}

TEST_F(LoadTest, AViewDuringTheLoadsYieldSeesTheNewEmptyListAndTheOldName) {
    const QString first = WriteLog("first.log", 10);
    Load(first);
    // Registered before the load, so that the range view runs nested inside it, at its first
    // yield. By then the old list is gone and the new lines are not in yet; the outer load still
    // has to finish with its 20.
    AtYield(1, [&] { Run(form->ButtonReadID); });
    Load(WriteLog("second.log", 20));
    // The range view ran against the empty list: no rows, and the widths were refreshed.
    EXPECT_EQ(form->ListView1->Items().Count(), 0);
    EXPECT_EQ(Panel(1), QStringLiteral("日志共20条"));
}

using ExitAndUpgradeTest = WindowTest;

TEST_F(ExitAndUpgradeTest, UpgradeOpensTheLinkWithProductCodeAndVersion) {
    Run(form->N4);
    // The second link has to carry the edited text, which shows that the version is read from this
    // field at each click and not fixed at start-up.
    form->Edit_SoftVer->setText(QStringLiteral("2.00.20261214"));
    Run(form->N4);
    const QString site = QString::fromUtf8(MakerSite);
    ASSERT_EQ(openedUrls.size(), 2u);
    EXPECT_EQ(openedUrls[0], "http://" + site + "/?qq=Quorvex1.01.20140826");
    EXPECT_EQ(openedUrls[1], "http://" + site + "/?qq=Quorvex2.00.20261214");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ExitAndUpgradeTest, ExitClosesTheWindow) {
    form->show();
    Run(form->N2);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ExitAndUpgradeTest, ExitDuringASearchClosesOnlyAfterTheSearchFilledItsList) {
    Load(WriteLog("a.log", 50));
    form->show();
    form->Edit_SearchKey->setText(QStringLiteral("page"));
    bool visibleDuringFill = false;
    // Both callbacks are armed before the search starts: exit is asked for at yield 10, and yield
    // 60 looks at the window again. The flag starts as false, so the check on it also fails if the
    // 60th yield is not reached.
    AtYield(10, [&] { Run(form->N2); });
    AtYield(60, [&] { visibleDuringFill = form->isVisible(); });
    Run(form->Button3);
    EXPECT_TRUE(visibleDuringFill);
    EXPECT_EQ(form->ListView1->Items().Count(), 50);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ExitAndUpgradeTest, CloseBoxDuringARangeViewWaitsForIt) {
    Load(WriteLog("a.log", 50));
    form->show();
    // Closes the window directly instead of through the exit command, and in the middle of the
    // view. All 50 rows must be there before the window goes; the default range of 0 to 100 covers
    // more lines than the log has.
    AtYield(5, [&] { form->close(); });
    Run(form->ButtonReadID);
    EXPECT_EQ(form->ListView1->Items().Count(), 50);
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace kestrova::testing
