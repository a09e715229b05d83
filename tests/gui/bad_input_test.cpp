// Whatever file the user opens, the load command ends in the state the rules give and every
// view can run afterwards: the exact text in the error box or nothing shown, never a crash.

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <random>
#include <sys/stat.h>

#include "MemoryBudget.h"
#include "Seams.h"
#include "WindowFixture.h"

namespace kestrova::testing {
namespace {

const QString kNoMapping =
    QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page.");

class BadInputTest : public WindowTest {
protected:
    // Runs the three views on whatever is loaded; returns the error texts they showed.
    std::vector<QString> RunAllViews() {
        const std::size_t before = errors.size();
        Run(form->ButtonReadID);
        form->Edit_SearchKey->setText(QStringLiteral("a"));
        Run(form->Button3);
        Run(form->Button_ReadSpider);
        return {errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end()};
    }
    // The window still works: a good log loads and shows its rows.
    void ExpectUsable() {
        Load(WriteLog("good.log", 3));
        Run(form->ButtonReadID);
        EXPECT_EQ(form->ListView1->Items().Count(), 3);
        EXPECT_EQ(Panel(1), QStringLiteral("日志共3条"));
    }
};

struct BadFile {
    const char* name;
    std::string bytes;
    QString loadError;  // empty: loads
    std::int64_t lines;
    // The file is `bytes` this many times over, written when the case runs: the cases are
    // registered by every test process of the program.
    std::size_t times = 1;
};

std::string Repeat(const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

std::string Junk(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& ch : out) ch = static_cast<char>(rng() & 0xFF);
    return out;
}

class BadFileCases : public BadInputTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileCases, LoadEndsByTheRulesAndTheViewsStillRun) {
    const BadFile& c = GetParam();
    Load(WriteFile(c.name, Repeat(c.bytes, c.times)));
    if (c.loadError.isEmpty()) {
        EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
        EXPECT_EQ(LogLines->Count(), c.lines);
        EXPECT_EQ(Panel(1), QStringLiteral("日志共%1条").arg(c.lines));
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], c.loadError);
        EXPECT_EQ(Panel(0), QStringLiteral("正在加载日志文件..."));
        EXPECT_EQ(LogLines->Count(), 0);
    }
    for (const QString& error : RunAllViews())
        EXPECT_TRUE(error.startsWith(QStringLiteral("List index out of bounds ("))) << error.toStdString();
    ExpectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileCases,
    ::testing::Values(
        BadFile{"empty", "", QStringLiteral("List index out of bounds (0)"), 0},
        BadFile{"markOnly", "\xEF\xBB\xBF", QStringLiteral("List index out of bounds (0)"), 0},
        BadFile{"threeLines", "a\nb\nc\n", QStringLiteral("List index out of bounds (0)"), 0},
        BadFile{"fourLines", "a\nb\nc\nd\n", QString(), 0},
        BadFile{"invalidUtf8AfterMark", "\xEF\xBB\xBF" + Repeat("h\r\n", 4) + "x \xF0\x28\x8C\xBC", kNoMapping, 0},
        BadFile{"utf16MarkAndOneByte", std::string("\xFE\xFF\x00", 3), kNoMapping, 0},
        BadFile{"utf16OddLastByte", std::string("\xFF\xFE" "a\0\n\0b\0\n\0c\0\n\0d\0\n\0e\0 \0f\0\n\0Z", 27), QString(), 1},
        BadFile{"utf16LoneSurrogates",
                std::string("\xFF\xFE", 2) + Repeat(std::string("h\0\n\0", 4), 4) + std::string("\x00\xD8 \0\x00\xDC\n\0", 8),
                QString(), 1},
        BadFile{"nulInLineTen", Repeat("l a b\r\n", 9) + std::string("ten\0more\r\nlater\r\n", 17), QString(), 6},
        BadFile{"directivesOnly", Repeat("#Fields: date time\r\n", 40), QString(), 36},
        BadFile{"tenMillionEmptyLines", "\r\n", QString(), 9'999'996, 10'000'000}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(BadInputTest, JunkLoadsOrFailsWithAnExactText) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        errors.clear();
        std::string bytes = Junk(4096 + seed * 997, seed);
        if (seed % 4 == 1) bytes.insert(0, "\xEF\xBB\xBF");
        if (seed % 4 == 2) bytes.insert(0, "\xFF\xFE");
        if (seed % 4 == 3) bytes.insert(0, "\xFE\xFF");
        Load(WriteFile("junk" + std::to_string(seed), bytes));
        for (const QString& error : errors)
            EXPECT_TRUE(error == kNoMapping || error == QStringLiteral("List index out of bounds (0)")) << error.toStdString();
        for (const QString& error : RunAllViews())
            EXPECT_TRUE(error.startsWith(QStringLiteral("List index out of bounds ("))) << error.toStdString();
    }
    ExpectUsable();
}

TEST_F(BadInputTest, FileDeletedBetweenTheDialogAndTheReadGivesTheOpenError) {
    const QString path = WriteLog("vanishing.log", 5);
    Seams().chooseFile = [&](QWidget*, const QString&) -> std::optional<QString> {
        QFile::remove(path);
        return path;
    };
    Run(form->IIS1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot open file \"" + path + "\". No such file or directory.");
    EXPECT_EQ(LogFileName, path.toStdString());
    RunAllViews();
    Seams().chooseFile = [&](QWidget*, const QString&) -> std::optional<QString> { return WriteLog("good.log", 3); };
    Run(form->IIS1);
    EXPECT_EQ(Panel(1), QStringLiteral("日志共3条"));
}

TEST_F(BadInputTest, FifoIsRefusedWithoutWaitingForAWriter) {
    const QString path = WriteFile("placeholder", "") + QStringLiteral(".fifo");
    ASSERT_EQ(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    Load(path);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("Cannot open file \"" + path + "\". ")) << errors[0].toStdString();
    ExpectUsable();
}

TEST_F(BadInputTest, DirectoryIsRefusedWithTheOpenError) {
    const QString dir = WriteFile("placeholder", "") + QStringLiteral(".d");
    ASSERT_EQ(mkdir(dir.toLocal8Bit().constData(), 0700), 0);
    Load(dir);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot open file \"" + dir + "\". Is a directory.");
    ExpectUsable();
}

TEST_F(BadInputTest, HugeLineIsShownCutAtItsSpaces) {
    std::string agent(20'000'000, 'A');
    Load(WriteLog("huge.log", {LogLine(0, agent), LogLine(1)}));
    Run(form->ButtonReadID);
    ASSERT_EQ(form->ListView1->Items().Count(), 2);
    EXPECT_EQ(form->ListView1->Items()[0].SubItems().at(8), agent + " ");
    form->Edit_SearchKey->setText(QStringLiteral("aaaa"));
    Run(form->Button3);
    EXPECT_EQ(form->ListView1->Items().Count(), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(BadInputTest, EarlierRowsStayWhenALaterLoadFails) {
    Load(WriteLog("good.log", 5));
    Run(form->ButtonReadID);
    Load(WriteFile("bad.log", "\xEF\xBB\xBF\xFF"));
    EXPECT_EQ(errors, std::vector<QString>{kNoMapping});
    EXPECT_EQ(form->ListView1->Items().Count(), 5);
    EXPECT_EQ(Panel(2), QStringLiteral("加载日志共5条"));
}

// Out of memory is an error, not a kill: a log or a view that would take more memory than the
// process can get ends with the error box, as an allocation that fails does.
class OutOfMemoryTest : public BadInputTest {
protected:
    void TearDown() override {
        SetMemorySource(nullptr);
        BadInputTest::TearDown();
    }
    static void Headroom(std::uint64_t bytes) {
        SetMemorySource([bytes] { return MemoryReserve + bytes; });
    }
};

TEST_F(OutOfMemoryTest, LogThatCannotFitFailsAsAFailedReadAndTheOldRowsStay) {
    Load(WriteLog("good.log", 5));
    Run(form->ButtonReadID);
    const QString big = WriteLog("big.log", 3000);  // about 570 KB
    Headroom(300000);  // room for the copies of the old rows (a few 64 KiB steps), not the log
    Load(big);
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Out of memory.")});
    EXPECT_EQ(Panel(0), QStringLiteral("正在加载日志文件..."));
    EXPECT_EQ(Panel(1), QStringLiteral("日志共5条"));
    EXPECT_EQ(LogLines->Count(), 0);
    ASSERT_EQ(form->ListView1->Items().Count(), 5);
    EXPECT_EQ(Cells(form->ListView1, 4)[5], "id=4 ");
    SetMemorySource(nullptr);
    ExpectUsable();
}

// The rows of the old log are copied out before it goes; when even that cannot be done, the
// load changes nothing.
TEST_F(OutOfMemoryTest, LoadThatCannotCopyTheOldRowsKeepsTheOldLog) {
    Load(WriteLog("good.log", 5));
    Run(form->ButtonReadID);
    Headroom(0);
    Load(WriteLog("other.log", 3));
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Out of memory.")});
    EXPECT_EQ(LogLines->Count(), 5);
    EXPECT_EQ(Panel(0), QStringLiteral("日志文件加载完毕..."));
    ASSERT_EQ(form->ListView1->Items().Count(), 5);
    EXPECT_EQ(Cells(form->ListView1, 4)[5], "id=4 ");
    SetMemorySource(nullptr);
    ExpectUsable();
}

struct ViewCase {
    const char* name;
    TButton* TForm1::*button;
    QString error;  // the range view ends silently on any failure
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class OutOfMemoryViewCases : public OutOfMemoryTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(OutOfMemoryViewCases, ViewWhoseRowsCannotFitStopsAsItsOtherFailuresDo) {
    const ViewCase& c = GetParam();
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) lines.push_back(LogLine(i, "Mozilla/5.0+(compatible;+Baiduspider/2.0)"));
    Load(WriteLog("a.log", lines));
    form->Edit_FID->setText(QStringLiteral("0"));
    form->Edit_EID->setText(QStringLiteral("20"));
    form->Edit_SearchKey->setText(QStringLiteral("page"));
    form->ComboBoxSpiderName->setCurrentText(QStringLiteral("百度搜索"));
    Headroom(0);
    Run(form->*c.button);
    EXPECT_EQ(errors, c.error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.error});
    EXPECT_EQ(form->ListView1->Items().Count() + form->ListView2->Items().Count(), 0);
    SetMemorySource(nullptr);
    Run(form->*c.button);
    EXPECT_EQ(form->ListView1->Items().Count() + form->ListView2->Items().Count(), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Views, OutOfMemoryViewCases,
    ::testing::Values(ViewCase{"range", &TForm1::ButtonReadID, QString()},
                      ViewCase{"showAll", &TForm1::Button4, QStringLiteral("Out of memory.")},
                      ViewCase{"keyword", &TForm1::Button3, QStringLiteral("Out of memory.")},
                      ViewCase{"crawler", &TForm1::Button_ReadSpider, QStringLiteral("Out of memory.")}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace kestrova::testing
