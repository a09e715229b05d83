// The views: range view and paging, show-all, keyword search, crawler search, and commands
// nested inside their yields.

#include <QComboBox>
#include <QLineEdit>

#include "KeywordScanner.h"
#include "ListModel.h"
#include "WindowFixture.h"

namespace kestrova::testing {
namespace {

const std::vector<int> kSetupWidths{100, 90, 100, 50, 150, 150, 60, 30, 100, 350, 100};
const std::vector<int> kRefreshWidths{100, 90, 100, 50, 150, 150, 60, 30, 110, 550, 100};

// The id=N field (cell 5) of each row, to see which lines a list shows.
std::vector<int> RowIds(TListView* list) {
    std::vector<int> ids;
    for (std::int64_t r = 0; r < list->Items().Count(); ++r) {
        const auto cells = list->Items()[r].SubItems();
        ids.push_back(cells.size() >= 5 && cells[4].rfind("id=", 0) == 0 ? std::stoi(cells[4].substr(3)) : -1);
    }
    return ids;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> ids;
    for (int i = from; i < to; ++i) ids.push_back(i);
    return ids;
}

class RangeViewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Load(WriteLog("a.log", 1000));
        form->Button_ShuaXin->Click();  // so a later view's refresh cannot be told from this one
        form->ListView2->Column(9).SetWidth(351);
    }
    void View(const char* first, const char* end) {
        form->Edit_FID->setText(QString::fromUtf8(first));
        form->Edit_EID->setText(QString::fromUtf8(end));
        Run(form->ButtonReadID);
    }
    bool Refreshed() { return form->ListView2->Column(9).Width() == 550; }
};

// A first index longer than Qt's default limit of an edit box (32,767 characters): all of it
// counts, so it reads as 7, not as the zeros the limit would leave.
const std::string kLongFirstIndex = std::string(40'000, '0') + "7";

struct RangeCase {
    const char* first;
    const char* end;
    std::vector<int> ids;
    bool refreshed;
};

class RangeViewCases : public RangeViewTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeViewCases, ShowsTheLinesOfTheRange) {
    const RangeCase& c = GetParam();
    form->StatusBar1->SetPanelText(2, QStringLiteral("before"));
    View(c.first, c.end);
    EXPECT_EQ(RowIds(form->ListView1), c.ids);
    EXPECT_EQ(Refreshed(), c.refreshed);
    const QString expectedPanel = c.ids.empty() || c.ids == std::vector<int>{-1}
                                      ? QStringLiteral("before")
                                      : QStringLiteral("加载日志共%1条").arg(c.ids.size());
    EXPECT_EQ(Panel(2), expectedPanel);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeViewCases,
    ::testing::Values(RangeCase{"0", "100", Range(0, 100), true},        // opening texts
                      RangeCase{"900", "1000", Range(900, 1000), true},  // e equal to n
                      RangeCase{"990", "5000", Range(990, 1000), true},  // e beyond n
                      RangeCase{"50", "20", {}, true},                   // f >= e
                      RangeCase{"1000", "1100", {}, true},               // past the last line
                      RangeCase{"-5", "10", {-1}, false},              // negative f: one empty row
                      RangeCase{"-5", "-5", {}, true},                 // negative f, empty range
                      RangeCase{"  +007", "$0A", Range(7, 10), true},  // spaces, sign, zeros, hex
                      RangeCase{"0x10", "0X12", Range(16, 18), true},
                      RangeCase{"1 ", "5", {}, false},  // trailing space: no number
                      RangeCase{"", "5", {}, false},
                      RangeCase{kLongFirstIndex.c_str(), "10", Range(7, 10), true}),
    [](const auto& paramInfo) {
        std::string name = "n" + std::to_string(paramInfo.index) + "_" +
                           std::string(paramInfo.param.first).substr(0, 16) + "_" +
                           paramInfo.param.end;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(RangeViewTest, EndIndexThatIsNoNumberChangesNothing) {
    View("0", "3");
    form->StatusBar1->SetPanelText(2, QStringLiteral("before"));
    View("0", "");
    View("0", "1e3");
    EXPECT_EQ(RowIds(form->ListView1), Range(0, 3));
    EXPECT_EQ(Panel(2), QStringLiteral("before"));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(RangeViewTest, ShortLineEndsTheViewSilentlyAfterAPartialRow) {
    Load(WriteLog("short.log", {LogLine(0), LogLine(1), "a b c d e", LogLine(3)}));
    View("0", "100");
    ASSERT_EQ(form->ListView1->Items().Count(), 3);
    EXPECT_EQ(Cells(form->ListView1, 2), (std::vector<std::string>{"a ", "b ", "c ", "d ", "e"}));
    EXPECT_EQ(Panel(2), QStringLiteral("加载日志共2条"));
    EXPECT_FALSE(Refreshed());
    EXPECT_TRUE(errors.empty());
}

TEST_F(RangeViewTest, NoLogLoadedAsksForOne) {
    FinalizeUnit1();
    View("0", "100");
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("请加载日志文件！")});
}

struct PageCase {
    const char* name;
    int button;  // 5 next, 6 previous
    const char* first;
    const char* end;
    const char* newFirst;
    const char* newEnd;
    std::string message;
    std::string error;
    std::int64_t rows;  // rows in ListView1 afterwards, -1: not checked
};

class PagingCases : public RangeViewTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PagingCases, MovesTheIndicesAndShowsThePage) {
    const PageCase& c = GetParam();
    form->Edit_FID->setText(QString::fromUtf8(c.first));
    form->Edit_EID->setText(QString::fromUtf8(c.end));
    Run(c.button == 5 ? form->Button5 : form->Button6);
    EXPECT_EQ(form->Edit_FID->text(), QString::fromUtf8(c.newFirst));
    EXPECT_EQ(form->Edit_EID->text(), QString::fromUtf8(c.newEnd));
    EXPECT_EQ(messages.empty() ? std::string() : messages[0].toStdString(), c.message);
    EXPECT_EQ(errors.empty() ? std::string() : errors[0].toStdString(), c.error);
    if (c.rows >= 0) {
        EXPECT_EQ(form->ListView1->Items().Count(), c.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paging, PagingCases,
    ::testing::Values(
        PageCase{"next", 5, "0", "100", "100", "200", "", "", 100},
        PageCase{"nextFromNoNumber", 5, "abc", "100", "100", "200", "", "", 100},
        PageCase{"nextFromHex", 5, "0", "0x64", "100", "200", "", "", 100},
        PageCase{"nextWidensTo100", 5, "100", "150", "150", "250", "", "", 100},
        PageCase{"nextWraps", 5, "0", "2147483647", "2147483647", "-2147483549", "", "", 0},
        PageCase{"nextEndNoNumber", 5, "0", "x", "0", "x", "", "'x' is not a valid integer value.", -1},
        PageCase{"nextMissing", 5, "", "100", "", "100", "缺乏参数无法查询！", "", -1},
        PageCase{"prev", 6, "100", "200", "0", "100", "", "", 100},
        PageCase{"prevKeepsWidth", 6, "200", "250", "100", "150", "", "", 50},
        PageCase{"prevAtZero", 6, "0", "100", "0", "100", "没有上一页了！", "", -1},
        PageCase{"prevBelowZero", 6, "50", "150", "-50", "50", "", "", 1},
        PageCase{"prevTwoZeros", 6, "00", "100", "-100", "0", "", "", 1},
        PageCase{"prevMissing", 6, "0", "", "0", "", "缺乏参数无法查询！", "", -1},
        PageCase{"prevFirstNoNumber", 6, "a", "200", "a", "200", "", "'a' is not a valid integer value.", -1},
        PageCase{"prevEndNoNumber", 6, "300", "b", "200", "b", "", "'b' is not a valid integer value.", -1}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(RangeViewTest, PagingWithoutALogMovesTheBoxesThenAsksForOne) {
    FinalizeUnit1();
    Run(form->Button5);
    EXPECT_EQ(form->Edit_FID->text(), QStringLiteral("100"));
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("请加载日志文件！")});
}

TEST_F(RangeViewTest, ShowAllAppendsEveryLineAfterTheRowsAlreadyThere) {
    Load(WriteLog("b.log", 3));
    View("0", "2");
    Run(form->Button4);
    Run(form->Button4);
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{0, 1, 0, 1, 2, 0, 1, 2}));
}

TEST_F(RangeViewTest, ShowAllStopsAtAShortLineWithTheErrorBox) {
    Load(WriteLog("b.log", {LogLine(0), "", LogLine(2)}));
    Run(form->Button4);
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("List index out of bounds (0)")});
    EXPECT_EQ(form->ListView1->Items().Count(), 2);
}

TEST_F(RangeViewTest, LoadDuringTheWalkShowsTheNewLinesAndEndsSilentlyAtTheirEnd) {
    const QString shorter = WriteLog("shorter.log", {LogLine(500), LogLine(501), LogLine(502), LogLine(503)});
    AtYield(2, [&] { Load(shorter); });
    View("0", "10");
    // Rows 0 and 1 from the first log, rows 2 and 3 from the new one, then one empty row.
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{0, 1, 502, 503, -1}));
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(Refreshed());
}

TEST_F(RangeViewTest, RangeViewNestedInAWalkRefillsTheListAndTheWalkAppendsAfterIt) {
    AtYield(3, [&] { View("500", "502"); });
    View("0", "5");
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{500, 501, 3, 4}));
    EXPECT_EQ(Panel(2), QStringLiteral("加载日志共4条"));
}

class KeywordSearchTest : public WindowTest {
protected:
    void Search(const QString& keyword) {
        form->Edit_SearchKey->setText(keyword);
        Run(form->Button3);
    }
};

TEST_F(KeywordSearchTest, GuardAsksForKeywordAndLog) {
    form->StatusBar1->SetPanelText(2, QStringLiteral("before"));
    Search(QStringLiteral("bot"));  // no log
    Load(WriteLog("a.log", 3));
    Search(QString());  // no keyword
    EXPECT_EQ(messages, std::vector<QString>(2, QStringLiteral("关键词不可为空或日志文件没有加载！")));
    EXPECT_EQ(Panel(2), QStringLiteral("before"));
}

struct KeywordCase {
    const char* name;
    const char16_t* keyword;  // UTF-16, as the box holds it: lone surrogates can be typed
    std::vector<int> ids;
};

class KeywordCases : public KeywordSearchTest, public ::testing::WithParamInterface<KeywordCase> {
protected:
    // A UTF-16 log (FF FE), as IIS writes when told to: its lone surrogates are kept.
    QString WriteUtf16Log(const std::string& name, const std::vector<QString>& lines) {
        QString text = QStringLiteral(
            "#Software: IIS\r\n#Version: 1.0\r\n#Date: 2026-12-01\r\n#Fields: x\r\n");
        for (const QString& line : lines) text += line + QStringLiteral("\r\n");
        std::string bytes = "\xFF\xFE";
        for (const QChar unit : text) {
            bytes += static_cast<char>(unit.unicode() & 0xFF);
            bytes += static_cast<char>(unit.unicode() >> 8);
        }
        return WriteFile(name, bytes);
    }
};

TEST_P(KeywordCases, ListsEveryLineThatHoldsTheKeyword) {
    QString loneSurrogate = QString::fromUtf8(LogLine(6, "agent/SURROGATE"));
    loneSurrogate.replace(QStringLiteral("SURROGATE"), QChar(0xD800));
    Load(WriteUtf16Log("k.log",
                       {QString::fromUtf8(LogLine(0, "Mozilla/5.0+(compatible;+bingbot/2.0)")),
                        QString::fromUtf8(LogLine(1, "curl/8.0")),
                        QString::fromUtf8(LogLine(2, "Mozilla/5.0+浏览器")),
                        QString::fromUtf8(LogLine(3, "MOZILLA/4.0+Ämter")),
                        QString::fromUtf8(LogLine(4, "python-requests/2.31")),
                        QString::fromUtf8(LogLine(5, "agent/?")), loneSurrogate}));
    form->ListView2->Column(9).SetWidth(10);
    Search(QString::fromUtf16(GetParam().keyword));
    EXPECT_EQ(RowIds(form->ListView1), GetParam().ids);
    EXPECT_EQ(form->ListView2->Column(9).Width(), 550);  // refreshed, also when nothing matched
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, KeywordCases,
    ::testing::Values(KeywordCase{"foldsAscii", u"mozilla", {0, 2, 3}},
                      KeywordCase{"chineseExact", u"浏览器", {2}},
                      KeywordCase{"nonAsciiNotFolded", u"ämter", {}},
                      KeywordCase{"nonAsciiExact", u"Ämter", {3}},
                      KeywordCase{"spansFields", u"GET /PAGE1.", {1}},
                      KeywordCase{"oneSpace", u" ", {0, 1, 2, 3, 4, 5, 6}},
                      KeywordCase{"occursTwice", u"0", {0, 1, 2, 3, 4, 5, 6}},
                      KeywordCase{"headerNeverExamined", u"#Fields", {}},
                      KeywordCase{"nothing", u"zzz", {}},
                      // A lone surrogate is that code unit, not the '?' that stands for it.
                      KeywordCase{"loneSurrogateExact", u"/\xD800", {6}},
                      KeywordCase{"questionMarkIsNoSurrogate", u"/?", {5}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A keyword longer than Qt's default limit of an edit box (32,767 characters) is searched whole:
// cut at the limit it would match the line of fewer letters as well.
TEST_F(KeywordSearchTest, KeywordLongerThanQtsDefaultLimitIsSearchedWhole) {
    const std::string letters(40'000, 'q');
    Load(WriteLog("long.log", {LogLine(0, letters + "END"), LogLine(1, std::string(32'767, 'q'))}));
    Search(QString::fromStdString(letters + "end"));
    EXPECT_EQ(form->Edit_SearchKey->text().size(), 40'003);
    EXPECT_EQ(RowIds(form->ListView1), std::vector<int>{0});
}

TEST_F(KeywordSearchTest, PanelCountsRowsWithTheKeywordAsTyped) {
    Load(WriteLog("a.log", {LogLine(0, "x-bot"), LogLine(1), LogLine(2, "Bot")}));
    Search(QStringLiteral("bot"));
    EXPECT_EQ(Panel(2), QStringLiteral("bot相关日志共2条"));
}

TEST_F(KeywordSearchTest, NoMatchKeepsThePanelText) {
    Load(WriteLog("a.log", 3));
    form->StatusBar1->SetPanelText(2, QStringLiteral("before"));
    Search(QStringLiteral("zzz"));
    EXPECT_EQ(Panel(2), QStringLiteral("before"));
    EXPECT_EQ(form->ListView1->Items().Count(), 0);
}

TEST_F(KeywordSearchTest, ShortMatchingLineEndsTheSearchWithTheErrorBox) {
    Load(WriteLog("a.log", {LogLine(0), "#Remark: page moved", LogLine(2)}));
    Search(QStringLiteral("page"));
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("List index out of bounds (3)")});
    ASSERT_EQ(form->ListView1->Items().Count(), 2);
    EXPECT_EQ(Cells(form->ListView1, 1), (std::vector<std::string>{"#Remark: ", "page ", "moved"}));
    EXPECT_EQ(Panel(2), QStringLiteral("page相关日志共1条"));
}

TEST_F(KeywordSearchTest, PreviousResultStaysUntilTheFilterPassEnds) {
    Load(WriteLog("a.log", 10));
    Search(QStringLiteral("page1"));
    std::int64_t rowsDuringFilter = -1;
    AtYield(5, [&] { rowsDuringFilter = form->ListView1->Items().Count(); });
    Search(QStringLiteral("page2"));
    EXPECT_EQ(rowsDuringFilter, 1);
    EXPECT_EQ(RowIds(form->ListView1), std::vector<int>{2});
}

TEST_F(KeywordSearchTest, KeywordIsReadAgainForEveryLine) {
    Load(WriteLog("a.log", 6));
    // After line 2 the user changes the keyword: lines 3 to 5 are tested against the new one.
    AtYield(3, [&] { form->Edit_SearchKey->setText(QStringLiteral("page4")); });
    Search(QStringLiteral("page"));
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(Panel(2), QStringLiteral("page4相关日志共4条"));
}

// The scanner searches ahead of the lines in bounded steps; with steps shorter than a line, a
// keyword changed mid-pass must still be answered line by line from the change on.
class KeywordStepTest : public KeywordSearchTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    void SetUp() override {
        KeywordSearchTest::SetUp();
        kestrova::KeywordScanner::SetDefaultStepBytes(GetParam());
    }
    void TearDown() override {
        kestrova::KeywordScanner::SetDefaultStepBytes(0);
        KeywordSearchTest::TearDown();
    }
};

TEST_P(KeywordStepTest, KeywordEditedMidPassListsEachLineForTheKeywordItWasReadWith) {
    Load(WriteLog("a.log", 14));
    AtYield(3, [&] { form->Edit_SearchKey->setText(QStringLiteral("PAGE1")); });
    AtYield(12, [&] { form->Edit_SearchKey->setText(QStringLiteral("id=13")); });
    Search(QStringLiteral("page"));
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{0, 1, 2, 10, 11, 13}));
    EXPECT_EQ(Panel(2), QStringLiteral("id=13相关日志共6条"));
}

INSTANTIATE_TEST_SUITE_P(StepBytes, KeywordStepTest, ::testing::Values(1, 7, 120, 4u << 20),
                         [](const auto& paramInfo) { return "Step" + std::to_string(paramInfo.param); });

// A line of megabytes is searched a piece at a time with a yield between pieces, so the window
// keeps servicing its events inside it; the keyword is read anew at each of those yields.
TEST_F(KeywordSearchTest, VeryLongLineIsSearchedWithYieldsInsideIt) {
    struct SmallSteps {  // no look-ahead past a line worth speaking of: the pieces show
        SmallSteps() { kestrova::KeywordScanner::SetDefaultStepBytes(16); }
        ~SmallSteps() { kestrova::KeywordScanner::SetDefaultStepBytes(0); }
    } smallSteps;
    const auto yieldsOfSearch = [&](const std::string& agent) {
        Load(WriteLog("log-" + std::to_string(agent.size()) + ".log",
                      {LogLine(0), LogLine(1, agent), LogLine(2, "needle-bot")}));
        const int before = yields;
        Search(QStringLiteral("needle"));
        EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{1, 2})) << agent.size();
        return yields - before;
    };
    const int shortLine = yieldsOfSearch("x-needle");
    const std::string longAgent = std::string(3 * kestrova::KeywordScanner::kLineStepBytes, 'x') + "needle";
    EXPECT_GE(yieldsOfSearch(longAgent), shortLine + 3) << "a yield between the long line's pieces";

    // The second yield falls inside the long line: from there on the new keyword applies.
    AtYield(2, [&] { form->Edit_SearchKey->setText(QStringLiteral("needle-bot")); });
    Search(QStringLiteral("needle"));
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{2}));
}

TEST_F(KeywordSearchTest, EmptiedKeywordMatchesNoFurtherLine) {
    Load(WriteLog("a.log", 6));
    AtYield(2, [&] { form->Edit_SearchKey->clear(); });
    Search(QStringLiteral("page"));
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{0, 1}));
}

TEST_F(KeywordSearchTest, LoadOfAShorterLogDuringTheFilterPassEndsItBeforeClearing) {
    Load(WriteLog("a.log", 10));
    Search(QStringLiteral("page1"));
    const QString shorter = WriteLog("shorter.log", 3);
    AtYield(2, [&] { Load(shorter); });
    Search(QStringLiteral("page"));
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("List index out of bounds (3)")});
    EXPECT_EQ(RowIds(form->ListView1), std::vector<int>{1});  // the earlier result stays
}

TEST_F(KeywordSearchTest, LoadDuringTheFillPassDoesNotChangeTheRows) {
    Load(WriteLog("a.log", 4));
    const QString other = WriteLog("other.log", {LogLine(7), LogLine(8)});
    AtYield(5, [&] { Load(other); });  // the first yield of the fill pass
    Search(QStringLiteral("page"));
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(KeywordSearchTest, SearchNestedInTheFillPassKeepsItsRowsAndTheOuterAppends) {
    Load(WriteLog("a.log", 4));
    AtYield(5, [&] { Search(QStringLiteral("page3")); });
    Search(QStringLiteral("page"));
    // The nested search cleared the outer's first row and showed its own; the outer appends
    // its remaining rows after it, and its count names the keyword the box now holds.
    EXPECT_EQ(RowIds(form->ListView1), (std::vector<int>{3, 1, 2, 3}));
    EXPECT_EQ(Panel(2), QStringLiteral("page3相关日志共4条"));
}

class CrawlerSearchTest : public WindowTest {
protected:
    void Crawl(const char* engine) {
        form->ComboBoxSpiderName->setCurrentText(QString::fromUtf8(engine));
        Run(form->Button_ReadSpider);
    }
    static std::vector<std::string> MixedLog() {
        return {LogLine(0, "Mozilla/5.0+(compatible;+Baiduspider/2.0)"),
                LogLine(1, "Mozilla/5.0+(compatible;+BingBot/2.0)"),
                LogLine(2, "Sogou+web+spider/4.0"),
                LogLine(3, "Sogou web spider/4.0"),  // spaces: more pieces, field 9 is "Sogou "
                LogLine(4, "Mozilla/5.0+(compatible;+Googlebot/2.1)"),
                LogLine(5, "Mozilla/5.0+360spider"),
                LogLine(6, "BINGBOT"),
                "2026-12-01 08:00:00 10.0.0.5 GET /Baiduspider.html q=Googlebot 443 - 1.2.3.4 curl/8 - 200 0 0 1"};
    }
};

struct CrawlerCase {
    const char* engine;
    std::vector<int> ids;
};

std::string EngineCaseName(const ::testing::TestParamInfo<CrawlerCase>& caseInfo) {
    static const char* const kNames[] = {"Baidu", "Google", "Sogou", "So360", "Bing"};
    return kNames[caseInfo.index % 5];
}

class CrawlerCases : public CrawlerSearchTest, public ::testing::WithParamInterface<CrawlerCase> {};

TEST_P(CrawlerCases, ListsTheLinesWhoseUserAgentHoldsTheToken) {
    Load(WriteLog("c.log", MixedLog()));
    Crawl(GetParam().engine);
    EXPECT_EQ(RowIds(form->ListView2), GetParam().ids);
    EXPECT_EQ(form->ListView1->Items().Count(), 0);
    EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, CrawlerCases,
                         ::testing::Values(CrawlerCase{"百度搜索", {0}}, CrawlerCase{"谷歌搜索", {4}},
                                           CrawlerCase{"搜狗搜索", {2}}, CrawlerCase{"360搜索", {5}},
                                           CrawlerCase{"必应搜索", {1, 6}}),
                         EngineCaseName);

TEST_F(CrawlerSearchTest, PanelNamesTheEngineShownWhenEachRowIsAdded) {
    Load(WriteLog("c.log", MixedLog()));
    Crawl("必应搜索");
    EXPECT_EQ(Panel(2), QStringLiteral("必应搜索抓取日志共2条"));
    // The token is chosen once: switching engines during the run changes only the panel text.
    AtYield(2, [&] { form->ComboBoxSpiderName->setCurrentText(QStringLiteral("百度搜索")); });
    Crawl("必应搜索");
    EXPECT_EQ(RowIds(form->ListView2), (std::vector<int>{1, 6}));
    EXPECT_EQ(Panel(2), QStringLiteral("百度搜索抓取日志共2条"));
}

TEST_F(CrawlerSearchTest, LineOfFewerThanTenPiecesEndsTheSearchAndKeepsTheList) {
    Load(WriteLog("c.log", MixedLog()));
    Crawl("必应搜索");
    Load(WriteLog("d.log", {LogLine(0, "bingbot"), "", LogLine(2, "bingbot")}));
    Crawl("必应搜索");
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("List index out of bounds (9)")});
    EXPECT_EQ(RowIds(form->ListView2), (std::vector<int>{1, 6}));
    EXPECT_EQ(Panel(2), QStringLiteral("必应搜索抓取日志共2条"));
}

// A user agent of megabytes is searched a step at a time with a yield between the steps, so the
// window keeps servicing its events inside the line; the line and the log are read anew at each
// of those yields.
TEST_F(CrawlerSearchTest, VeryLongUserAgentIsSearchedWithYieldsInsideIt) {
    const std::string longAgent = std::string(3 * kestrova::KeywordScanner::kLineStepBytes, 'x');
    const auto yieldsOfCrawl = [&](const std::string& name, const std::vector<std::string>& lines,
                                   const std::vector<int>& ids) {
        Load(WriteLog(name, lines));
        const int before = yields;
        Crawl("百度搜索");
        EXPECT_EQ(RowIds(form->ListView2), ids) << name;
        EXPECT_TRUE(errors.empty()) << name;
        return yields - before;
    };
    const std::string baidu = "Mozilla/5.0+(compatible;+Baiduspider/2.0)";
    // Line 2 holds the token in a field before the agent, line 3 in the field after it.
    const int shortLines = yieldsOfCrawl("short.log", {LogLine(0, baidu), LogLine(1, "x+BAIDUSPIDER"),
                                                       LogLine(2, "curl/8.0"), LogLine(3, "x Baiduspider")},
                                         {0, 1});
    // The same from long lines: the token at the very end of a long agent, a long field before
    // a short agent, a long agent followed by a field that holds the token.
    std::string longQuery = LogLine(2, "curl/8.0");
    longQuery.replace(longQuery.find("id=2"), 4, "id=2&q=" + longAgent + "Baiduspider");
    const int longLines = yieldsOfCrawl(
        "long.log",
        {LogLine(0, baidu), LogLine(1, longAgent + "BAIDUSPIDER"), longQuery, LogLine(3, longAgent + " Baiduspider")},
        {0, 1});
    EXPECT_GE(longLines, shortLines + 3 * 3) << "yields between the steps of each long line";

    // The second yield falls inside line 1: from there on the lines come from the new log.
    const QString other = WriteLog("other.log", {LogLine(500, "curl/8.0"), LogLine(501, baidu), LogLine(502, baidu),
                                                 LogLine(503, "curl/8.0")});
    AtYield(2, [&] { Load(other); });
    Crawl("百度搜索");
    EXPECT_EQ(RowIds(form->ListView2), (std::vector<int>{0, 501, 502}));
    EXPECT_TRUE(errors.empty());
}

// A line without a user agent ends the search with the same box whether it is short or
// megabytes long, and the list shown before stays.
TEST_F(CrawlerSearchTest, LineOfFewerPiecesFailsAlikeShortOrLong) {
    const std::string longPiece = std::string(3 * kestrova::KeywordScanner::kLineStepBytes + 5, 'z');
    for (const std::string& lastPiece : {std::string("zzz"), longPiece}) {
        SCOPED_TRACE(lastPiece.size());
        errors.clear();
        Load(WriteLog("c.log", MixedLog()));
        Crawl("必应搜索");
        Load(WriteLog("d-" + std::to_string(lastPiece.size()) + ".log",
                      {LogLine(0, "bingbot"), "2026-12-01 08:00:01 10.0.0.5 GET /a.html - 443 - " + lastPiece,
                       LogLine(2, "bingbot")}));
        Crawl("必应搜索");
        EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("List index out of bounds (9)")});
        EXPECT_EQ(RowIds(form->ListView2), (std::vector<int>{1, 6}));
        EXPECT_EQ(Panel(2), QStringLiteral("必应搜索抓取日志共2条"));
    }
}

TEST_F(CrawlerSearchTest, MatchingLineOfTenPiecesFailsAtCellTen) {
    Load(WriteLog("c.log", {LogLine(0, "bingbot"), "a b c d e f g h i bingbot"}));
    Crawl("必应搜索");
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("List index out of bounds (10)")});
    ASSERT_EQ(form->ListView2->Items().Count(), 2);
    EXPECT_EQ(Cells(form->ListView2, 1).size(), 10u);
    EXPECT_EQ(Panel(2), QStringLiteral("必应搜索抓取日志共1条"));
}

TEST_F(CrawlerSearchTest, NoLogAsksForOneAndNoMatchStillRefreshes) {
    Crawl("百度搜索");
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("请加载日志文件！")});
    Load(WriteLog("c.log", 3));
    form->ListView1->Column(8).SetWidth(10);
    Crawl("百度搜索");
    EXPECT_EQ(form->ListView2->Items().Count(), 0);
    EXPECT_EQ(form->ListView1->Column(8).Width(), 110);
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// Rows view the loaded log's text instead of copying their cells. A load gives them copies
// first, so that the replaced text is released as it was when rows were always copies, and
// each row still shows the line it was filled from.
enum class ViewKind { Range, ShowAll, Keyword, Crawler };

struct ReplaceCase {
    const char* name;
    ViewKind view;
    int loadAtYield;  // 0: the load comes after the view has ended
    std::vector<int> ids;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplacedLogCases : public WindowTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplacedLogCases, RowsKeepTheirLinesAndTheOldTextIsReleased) {
    const ReplaceCase& c = GetParam();
    std::vector<std::string> lines;
    const std::string baidu = "Mozilla/5.0+(compatible;+Baiduspider/2.0)";
    for (int i = 0; i < 6; ++i) lines.push_back(LogLine(i, i % 2 ? baidu : "curl/8.0"));
    Load(WriteLog("a.log", lines));
    const QString other = WriteLog("b.log", {LogLine(500), LogLine(501), LogLine(502), LogLine(503)});
    std::weak_ptr<const TextBuffer> oldText = LogLines->Text();
    ASSERT_FALSE(oldText.expired());
    if (c.loadAtYield > 0) AtYield(c.loadAtYield, [&] { Load(other); });

    TListView* list = form->ListView1;
    switch (c.view) {
        case ViewKind::Range:
            form->Edit_FID->setText(QStringLiteral("0"));
            form->Edit_EID->setText(QStringLiteral("6"));
            Run(form->ButtonReadID);
            break;
        case ViewKind::ShowAll:
            Run(form->Button4);
            break;
        case ViewKind::Keyword:
            form->Edit_SearchKey->setText(QStringLiteral("GET"));
            Run(form->Button3);
            break;
        case ViewKind::Crawler:
            list = form->ListView2;
            form->ComboBoxSpiderName->setCurrentText(QStringLiteral("百度搜索"));
            Run(form->Button_ReadSpider);
            break;
    }
    if (c.loadAtYield == 0) Load(other);

    EXPECT_TRUE(oldText.expired());
    EXPECT_EQ(RowIds(list), c.ids);
    // The whole row, cell by cell, as the line it came from cuts.
    const int first = c.ids.front();
    const std::string line = first < 500 ? lines[first] : LogLine(first);
    std::string joined;
    for (const std::string& cell : Cells(list, 0)) joined += cell;
    EXPECT_EQ(joined, line.substr(0, joined.size()));
    EXPECT_EQ(Cells(list, 0).size(), 11u);
    list->Publish();
    EXPECT_EQ(list->model()->data(list->model()->index(0, 9)).toString().toStdString(), Cells(list, 0)[9]);
}

INSTANTIATE_TEST_SUITE_P(
    Views, ReplacedLogCases,
    ::testing::Values(ReplaceCase{"rangeThenLoad", ViewKind::Range, 0, {0, 1, 2, 3, 4, 5}},
                      ReplaceCase{"showAllThenLoad", ViewKind::ShowAll, 0, {0, 1, 2, 3, 4, 5}},
                      ReplaceCase{"keywordThenLoad", ViewKind::Keyword, 0, {0, 1, 2, 3, 4, 5}},
                      ReplaceCase{"crawlerThenLoad", ViewKind::Crawler, 0, {1, 3, 5}},
                      // Two rows from the old text, the rest from the new one, then an empty row.
                      ReplaceCase{"loadDuringTheRangeWalk", ViewKind::Range, 2, {0, 1, 502, 503, -1}},
                      // Yields 1 to 6 are the filter pass; 8 falls in the fill pass.
                      ReplaceCase{"loadDuringTheKeywordFillPass", ViewKind::Keyword, 8, {0, 1, 2, 3, 4, 5}},
                      ReplaceCase{"loadDuringTheCrawlerFillPass", ViewKind::Crawler, 7, {1, 3, 5}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace kestrova::testing
