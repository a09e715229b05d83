// The log store: cutting into lines, the header drop, the index errors, and reading files
// (marks, bad bytes, open errors, files held open for writing).

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BreakMasks.h"
#include "LogLines.h"
#include "RunTimeError.h"

namespace kestrova {
namespace {

using Lines = std::vector<std::string>;

template <std::size_t N>
std::string B(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// The message of the RunTimeError that `action` throws, or "(no error)".
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunTimeError& error) {
        return error.what();
    }
    return "(no error)";
}

Lines LinesOf(const TLogLines& lines) {
    Lines result;
    for (std::int64_t i = 0; i < lines.Count(); ++i) result.emplace_back(lines.Line(i));
    return result;
}

// The cutting rules, one character at a time: the model that the scanning code must match.
Lines ReferenceCut(std::string_view text) {
    Lines lines;
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
        std::size_t end = i;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0')
            ++end;
        lines.emplace_back(text.substr(i, end - i));
        if (end == text.size() || text[end] == '\0') break;
        if (text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        i = end;
    }
    return lines;
}

std::string Utf16Le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// A directory of fixture files, removed at the end; others may enter it (for the test that
// drops privileges).
class LogFiles : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrova-lines-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        chmod(dir_.c_str(), 0755);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, std::string_view bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    Lines Load(std::string_view bytes, const std::string& codePage = "UTF-8") {
        TLogLines lines;
        lines.LoadFromFile(Write("load.log", bytes), DecodeOptions{codePage});
        return LinesOf(lines);
    }

    std::string dir_;
};

struct CutCase {
    const char* name;
    std::string text;
    Lines expected;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutTest : public LogFiles, public testing::WithParamInterface<CutCase> {};

// Every way in: the text set directly, an unmarked UTF-8 file (validated and cut while it is
// read), the same with the UTF-8 mark, a code-page file (decoded, then cut), and UTF-16.
TEST_P(CutTest, CutsAlike) {
    const CutCase& c = GetParam();
    EXPECT_EQ(ReferenceCut(c.text), c.expected) << "the model disagrees";
    TLogLines direct;
    TextBuffer text;
    text.append(c.text);
    direct.SetText(std::move(text));
    EXPECT_EQ(LinesOf(direct), c.expected) << "SetText";
    EXPECT_EQ(Load(c.text), c.expected) << "unmarked";
    EXPECT_EQ(Load("\xEF\xBB\xBF" + c.text, "CP1252"), c.expected) << "UTF-8 mark";
    EXPECT_EQ(Load(c.text, "CP1252"), c.expected) << "code page";
    EXPECT_EQ(Load(Utf16Le(c.text)), c.expected) << "UTF-16";
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, CutTest,
    testing::Values(
        CutCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        CutCase{"LoneCr", "a\rb", {"a", "b"}},
        CutCase{"LoneLf", "a\nb\n", {"a", "b"}},
        CutCase{"LfCrIsTwo", "a\n\rb", {"a", "", "b"}},
        CutCase{"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
        CutCase{"TrailingBreakNoEmptyLine", "a\r\n", {"a"}},
        CutCase{"TwoTrailingCrLf", "a\r\n\r\n", {"a", ""}},
        CutCase{"LastLineWithoutBreak", "a\r\nb", {"a", "b"}},
        CutCase{"TrailingCr", "x\r", {"x"}},
        CutCase{"OnlyABreak", "\r\n", {""}},
        CutCase{"Empty", "", {}},
        CutCase{"NothingTrimmed", " a \t\r\n\t", {" a \t", "\t"}},
        CutCase{"NulEndsText", B("a\r\nb\0c\r\nd"), {"a", "b"}},
        CutCase{"NulAtLineStart", B("a\n\0b"), {"a"}},
        CutCase{"NulFirst", B("\0abc"), {}},
        CutCase{"NulAfterCr", B("a\r\0\nb"), {"a"}},
        CutCase{"BreaksAcrossBlocks",
                std::string(63, 'x') + "\r\n" + std::string(62, 'y') + "\r" + std::string(64, 'z') +
                    "\n\n",
                {std::string(63, 'x'), std::string(62, 'y'), std::string(64, 'z'), ""}}),
    [](const testing::TestParamInfo<CutCase>& test) { return std::string(test.param.name); });

// Random text, dense with every kind of break, megabytes long: 64-byte blocks, 4 KiB spans and
// the 1 MiB reads all end somewhere inside a CR LF or next to a NUL.
std::string RandomLog(std::uint32_t seed, std::size_t size) {
    static const std::string pieces[] = {"a", "bc", " ", "\r", "\n", "\r\n", "\n\r", "\xC3\xA9",
                                         "GET /index.php 200"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) text += pieces[random() % std::size(pieces)];
    return text;
}

TEST_F(LogFiles, RandomTextCutsAsTheModelSays) {
    const std::size_t MiB = std::size_t{1} << 20;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        std::string text = RandomLog(seed, 3 * MiB + 100);
        // A CR LF split by the first read, for the file with and without the mark.
        text.replace(MiB - 1, 2, "\r\n");
        text.replace(2 * MiB - 4, 2, "\r\n");
        const Lines expected = ReferenceCut(text);
        EXPECT_EQ(Load(text), expected) << "unmarked, seed " << seed;
        EXPECT_EQ(Load("\xEF\xBB\xBF" + text), expected) << "marked, seed " << seed;
        std::string withNul = text;
        withNul[MiB + seed * 999] = '\0';
        EXPECT_EQ(Load(withNul), ReferenceCut(withNul)) << "NUL, seed " << seed;
        EXPECT_EQ(Load("\xEF\xBB\xBF" + withNul), ReferenceCut(withNul)) << "marked NUL";
    }
}

// Without the mark the ANSI code page UTF-8 repairs ill-formed bytes; the lines are those of
// the repaired text, wherever the bad byte is.
TEST_F(LogFiles, UnmarkedIllFormedBytesBecomeReplacements) {
    const std::size_t MiB = std::size_t{1} << 20;
    const std::string text = RandomLog(5, MiB + 5000);
    for (const std::size_t at : {std::size_t{0}, MiB - 2, MiB + 1, text.size()}) {
        std::string bytes = text;
        bytes.insert(at, "\xE2\x82");
        std::string repaired = text;
        repaired.insert(at, "\xEF\xBF\xBD");
        EXPECT_EQ(Load(bytes), ReferenceCut(repaired)) << "at " << at;
    }
    // After the first NUL nothing counts, not even a bad byte.
    EXPECT_EQ(Load(B("a\nb\0\xFF")), (Lines{"a", "b"}));
}

TEST_F(LogFiles, MarkedIllFormedBytesLoadNoLine) {
    const std::size_t MiB = std::size_t{1} << 20;
    const std::string text = RandomLog(6, MiB + 5000);
    for (const std::size_t at : {std::size_t{0}, MiB - 4, MiB - 3, std::size_t{70}, text.size()}) {
        std::string bytes = "\xEF\xBB\xBF" + text;
        bytes.insert(at + 3, "\xED\xA0\x80");
        TLogLines lines;
        lines.LoadFromFile(Write("good.log", "x\r\ny\r\n"));
        EXPECT_EQ(ErrorOf([&] { lines.LoadFromFile(Write("bad.log", bytes)); }),
                  "No mapping for the Unicode character exists in the target multi-byte code page")
            << "at " << at;
        EXPECT_EQ(lines.Count(), 0);
    }
    // Even after a NUL the whole file must be UTF-8.
    const std::string afterNul = Write("nul.log", B("\xEF\xBB\xBF" "a\0\xC0"));
    EXPECT_EQ(ErrorOf([&] { TLogLines().LoadFromFile(afterNul); }),
              "No mapping for the Unicode character exists in the target multi-byte code page");
}

TEST_F(LogFiles, Utf16MarkWithOneByteIsTheDecodingError) {
    TLogLines lines;
    lines.LoadFromFile(Write("good.log", "x\r\ny\r\n"));
    EXPECT_EQ(ErrorOf([&] { lines.LoadFromFile(Write("bad.log", B("\xFF\xFE" "a"))); }),
              "No mapping for the Unicode character exists in the target multi-byte code page");
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(Load(B("\xFF\xFE" "a\0\r\0\n\0b\0c")), (Lines{"a", "b"}));  // odd byte ignored
}

TEST_F(LogFiles, NulInTenthLine) {
    std::string text;
    for (int k = 1; k <= 12; ++k)
        text += (k == 10 ? B("li\0ne10") : "line" + std::to_string(k)) + "\r\n";
    TLogLines lines;
    lines.LoadFromFile(Write("nul.log", text), DecodeOptions{"UTF-8"});
    ASSERT_EQ(lines.Count(), 10);
    EXPECT_EQ(lines.Line(8), "line9");
    EXPECT_EQ(lines.Line(9), "li");
    DropHeader(lines);
    EXPECT_EQ(LinesOf(lines), (Lines{"line5", "line6", "line7", "line8", "line9", "li"}));
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    std::string error;  // of DropHeader
    Lines after;
    std::string header;  // HeaderText() afterwards: the lines removed
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class HeaderDropTest : public LogFiles, public testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderDropTest, RemovesFourLines) {
    const HeaderCase& c = GetParam();
    TLogLines lines;
    lines.LoadFromFile(Write("header.log", c.bytes));
    EXPECT_EQ(ErrorOf([&] { DropHeader(lines); }), c.error);
    EXPECT_EQ(LinesOf(lines), c.after);
    EXPECT_EQ(lines.HeaderText(), c.header);
    // A new text is a new log: the header kept from the old one goes.
    lines.LoadFromFile(Write("next.log", "x\r\n"));
    EXPECT_EQ(lines.HeaderText(), "");
}

const std::string W3cHeader =
    "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
    "#Date: 2026-12-01 00:00:00\r\n#Fields: date time s-ip cs-method cs-uri-stem\r\n";
const std::string W3cHeaderLines =
    "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
    "#Date: 2026-12-01 00:00:00\n#Fields: date time s-ip cs-method cs-uri-stem";

INSTANTIATE_TEST_SUITE_P(
    Files, HeaderDropTest,
    testing::Values(
        HeaderCase{"ZeroBytes", "", "List index out of bounds (0)", {}, ""},
        HeaderCase{"MarkOnly", "\xEF\xBB\xBF", "List index out of bounds (0)", {}, ""},
        HeaderCase{"Utf16MarkOnly", "\xFF\xFE", "List index out of bounds (0)", {}, ""},
        HeaderCase{"ThreeLines", "a\r\nb\r\nc\r\n", "List index out of bounds (0)", {}, "a\nb\nc"},
        HeaderCase{"ExactlyFour", W3cHeader, "(no error)", {}, W3cHeaderLines},
        HeaderCase{"Five", W3cHeader + "2026-12-01 00:00:01 10.0.0.5 GET /", "(no error)",
                   {"2026-12-01 00:00:01 10.0.0.5 GET /"}, W3cHeaderLines},
        HeaderCase{"NotLookedAt", "a\nb\n#Fields: x\nc\n#Software: y\nd\n", "(no error)",
                   {"#Software: y", "d"}, "a\nb\n#Fields: x\nc"}),
    [](const testing::TestParamInfo<HeaderCase>& test) { return std::string(test.param.name); });

TEST(LineIndex, OutsideTheListFails) {
    TLogLines lines;
    TextBuffer text;
    text.append("a\r\nb\r\nc");
    lines.SetText(std::move(text));
    ASSERT_EQ(lines.Count(), 3);
    const std::pair<std::int64_t, const char*> outside[] = {
        {-1, "List index out of bounds (-1)"},
        {3, "List index out of bounds (3)"},
        {std::int64_t{1} << 40, "List index out of bounds (1099511627776)"},
        {INT64_MIN, "List index out of bounds (-9223372036854775808)"},
    };
    for (const auto& c : outside) {
        const std::int64_t index = c.first;
        EXPECT_EQ(ErrorOf([&] { lines.Line(index); }), c.second);
        EXPECT_EQ(ErrorOf([&] { lines.Delete(index); }), c.second);
    }
    EXPECT_EQ(lines.Line(2), "c");
    EXPECT_EQ(ErrorOf([&] { TLogLines().Line(0); }), "List index out of bounds (0)");
}

TEST(LineIndex, DeleteAnywhere) {
    TLogLines lines;
    TextBuffer text;
    text.append("a\r\nb\nc\rd\r\n\r\ne");
    lines.SetText(std::move(text));
    lines.Delete(1);
    EXPECT_EQ(LinesOf(lines), (Lines{"a", "c", "d", "", "e"}));
    lines.Delete(0);
    lines.Delete(3);
    EXPECT_EQ(LinesOf(lines), (Lines{"c", "d", ""}));
    lines.Delete(1);
    EXPECT_EQ(LinesOf(lines), (Lines{"c", ""}));
    lines.Delete(0);
    lines.Delete(0);
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(lines.Text(), nullptr);
}

// Both break-finding kernels, checked byte by byte: only one of them runs on a given machine.
TEST(BreakMasks, KernelsFindEveryBreak) {
    constexpr std::size_t Blocks = 257;
    std::mt19937 random(3);
    std::vector<unsigned char> bytes(Blocks * 64);
    const unsigned char likely[] = {'\r', '\n', 0, 0x8A, 0x8D, 0x80, 0x1A, 0x1D, 0x10, 'a', 0xFF};
    for (unsigned char& b : bytes) {
        const auto any = static_cast<unsigned char>(random());
        b = random() % 2 ? likely[random() % std::size(likely)] : any;
    }
    std::vector<std::uint64_t> expected(Blocks);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] == '\r' || bytes[k] == '\n' || bytes[k] == 0)
            expected[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    std::vector<std::uint64_t> masks(Blocks);
    detail::BreakMasksSse2(bytes.data(), Blocks, masks.data());
    EXPECT_EQ(masks, expected) << "SSE2";
    if (!detail::HasAvx2()) GTEST_SKIP() << "no AVX2 here";
    std::fill(masks.begin(), masks.end(), 0);
    detail::BreakMasksAvx2(bytes.data(), Blocks, masks.data());
    EXPECT_EQ(masks, expected) << "AVX2";
}

TEST_F(LogFiles, BinaryJunkLoads) {
    std::mt19937 random(42);
    std::string junk(1 << 20, '\0');
    for (char& c : junk) c = static_cast<char>(random() % 255 + 1);  // NUL-free, so it all counts
    for (const char* codePage : {"UTF-8", "CP1252", "GBK", "GB18030", "BIG5"}) {
        TextBuffer bytes;
        bytes.append(junk);
        const TextBuffer decoded = DecodeText(std::move(bytes), DecodeOptions{codePage});
        EXPECT_EQ(Load(junk, codePage), ReferenceCut(decoded.view())) << codePage;
    }
    const Lines utf16 = Load("\xFF\xFE" + junk);
    EXPECT_FALSE(utf16.empty());
}

TEST_F(LogFiles, SingleHundredMegabyteLine) {
    const std::string line(100'000'000, 'x');
    TLogLines lines;
    lines.LoadFromFile(Write("long.log", line + "\r\n"));
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.Line(0).size(), line.size());
    EXPECT_EQ(ErrorOf([&] { DropHeader(lines); }), "List index out of bounds (0)");
}

// Whether this file's filesystem grants read leases, which keep writers out while a file is
// read (some filesystems, and some container setups, do not).
bool LeasesWork(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    const bool granted = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (granted) fcntl(fd, F_SETLEASE, F_UNLCK);
    if (fd >= 0) close(fd);
    return granted;
}

// An open error leaves the loaded lines as they were.
class OpenErrorTest : public LogFiles {
protected:
    void SetUp() override {
        LogFiles::SetUp();
        lines_.LoadFromFile(Write("previous.log", "kept\r\n"));
    }
    void ExpectOpenError(const std::string& path, const std::string& description) {
        EXPECT_EQ(ErrorOf([&] { lines_.LoadFromFile(path); }),
                  "Cannot open file \"" + path + "\". " + description);
        EXPECT_EQ(LinesOf(lines_), Lines{"kept"});
    }
    TLogLines lines_;
};

TEST_F(OpenErrorTest, MissingFile) {
    ExpectOpenError(dir_ + "/missing.log", "No such file or directory");
    EXPECT_EQ(ErrorOf([&] { ReadFileBytes(dir_ + "/missing.log"); }),
              "Cannot open file \"" + dir_ + "/missing.log\". No such file or directory");
}

TEST_F(OpenErrorTest, Directory) { ExpectOpenError(dir_, "Is a directory"); }

TEST_F(OpenErrorTest, FifoIsRefusedWithoutWaiting) {
    const std::string path = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    ExpectOpenError(path, "Not a regular file");
}

TEST_F(OpenErrorTest, HeldOpenForWritingHere) {
    const std::string path = Write("busy.log", "a\r\n");
    if (!LeasesWork(path)) GTEST_SKIP() << "no read leases on this filesystem";
    const int writer = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ExpectOpenError(path, "Resource temporarily unavailable");
    close(writer);
    lines_.LoadFromFile(path);
    EXPECT_EQ(LinesOf(lines_), Lines{"a"});
}

TEST_F(OpenErrorTest, HeldOpenForWritingByAnotherProcess) {
    const std::string path = Write("busy.log", "a\r\n");
    if (!LeasesWork(path)) GTEST_SKIP() << "no read leases on this filesystem";
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int writer = open(path.c_str(), O_WRONLY);
        char byte = writer >= 0 ? 'w' : 'x';
        (void)!write(ready[1], &byte, 1);
        (void)!read(release[0], &byte, 1);  // hold the file until told
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'w');
    ExpectOpenError(path, "Resource temporarily unavailable");
    (void)!write(release[1], "x", 1);
    waitpid(child, nullptr, 0);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

    // Once the writer has gone the file loads, and the lease is gone with the load: another
    // process may open the file for writing without waiting.
    lines_.LoadFromFile(path);
    EXPECT_EQ(LinesOf(lines_), Lines{"a"});
    const pid_t opener = fork();
    ASSERT_GE(opener, 0);
    if (opener == 0) _exit(open(path.c_str(), O_WRONLY | O_NONBLOCK) >= 0 ? 0 : 1);
    int status = 0;
    waitpid(opener, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Root reads every file; a child that gives up root (to "nobody") meets the real refusal.
TEST_F(OpenErrorTest, NoReadPermission) {
    const std::string path = Write("secret.log", "a\r\n");
    if (geteuid() != 0) {
        chmod(path.c_str(), 0);
        ExpectOpenError(path, "Permission denied");
        return;
    }
    chmod(path.c_str(), 0600);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        std::string message = "could not drop privileges";
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
            message = ErrorOf([&] { TLogLines().LoadFromFile(path); });
        (void)!write(channel[1], message.data(), message.size());
        _exit(0);
    }
    close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(message, "Cannot open file \"" + path + "\". Permission denied");
}

// A file of another user (the account that writes the logs, say) gives the viewer no read
// lease, so nothing keeps writers out while it reads. A writer of the viewer's own user shows
// under /proc and is refused as the lease refuses one; a writer of another user cannot be seen.
// The viewer and the writer are children that give up root for unprivileged users.
struct UnleasedCase {
    const char* name;
    int writerUid;  // -1: no writer
    int writerFlags;
    bool refused;
};

class UnleasedWriterTest : public LogFiles, public testing::WithParamInterface<UnleasedCase> {
protected:
    static constexpr uid_t kViewer = 65534;  // nobody

    static bool BecomeUser(uid_t uid) {
        return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(uid) == 0;
    }
    // Everything a child writes into `fd` until it closes it.
    static std::string ReadAll(int fd) {
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
};

TEST_P(UnleasedWriterTest, AWriterThatTheViewerCanSeeIsRefused) {
    const UnleasedCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the viewer and the writer as other users";
    const std::string path = Write("shared.log", "#1\r\n#2\r\n#3\r\n#4\r\nline\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // root's file, writable by everyone

    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t writer = -1;
    if (c.writerUid >= 0) {
        writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(ready[0]);
            close(release[1]);
            char byte = 'x';
            // A process that changed its user is hidden from /proc's other readers until it
            // says otherwise; one started by its user (a server's worker) is not.
            if (BecomeUser(static_cast<uid_t>(c.writerUid)) && prctl(PR_SET_DUMPABLE, 1) == 0 &&
                open(path.c_str(), c.writerFlags) >= 0)
                byte = 'w';
            (void)!write(ready[1], &byte, 1);
            (void)!read(release[0], &byte, 1);  // hold the file until told
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        ASSERT_EQ(byte, 'w');
    }

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t viewer = fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
        close(channel[0]);
        std::string message = "could not drop privileges";
        if (BecomeUser(kViewer)) {
            TLogLines lines;
            message = ErrorOf([&] { lines.LoadFromFile(path); });
            if (message == "(no error)") message += " " + std::to_string(lines.Count());
        }
        (void)!write(channel[1], message.data(), message.size());
        _exit(0);
    }
    close(channel[1]);
    const std::string message = ReadAll(channel[0]);
    close(channel[0]);
    waitpid(viewer, nullptr, 0);
    (void)!write(release[1], "x", 1);
    if (writer > 0) waitpid(writer, nullptr, 0);
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

    EXPECT_EQ(message, c.refused
                           ? "Cannot open file \"" + path + "\". Resource temporarily unavailable"
                           : std::string("(no error) 5"));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, UnleasedWriterTest,
    testing::Values(UnleasedCase{"NoWriter", -1, 0, false},
                    UnleasedCase{"WriterOfTheViewersUser", 65534, O_WRONLY, true},
                    UnleasedCase{"AppendingWriterOfTheViewersUser", 65534, O_WRONLY | O_APPEND,
                                 true},
                    UnleasedCase{"ReadWriteOfTheViewersUser", 65534, O_RDWR, true},
                    UnleasedCase{"ReaderOfTheViewersUser", 65534, O_RDONLY, false},
                    UnleasedCase{"WriterOfAnotherUserIsNotSeen", 65533, O_WRONLY, false}),
    [](const testing::TestParamInfo<UnleasedCase>& test) { return std::string(test.param.name); });

TEST(OpenErrorText, TrailingBlanksBreaksAndPeriodsGo) {
    EXPECT_STREQ(OpenError("C:\\x.log", "Bad thing. \t\r\n.").what(),
                 "Cannot open file \"C:\\x.log\". Bad thing");
    EXPECT_STREQ(OpenError("/a b/c", "v1.2 kept inside").what(),
                 "Cannot open file \"/a b/c\". v1.2 kept inside");
    EXPECT_STREQ(ConvertError(" 12x").what(), "' 12x' is not a valid integer value");
}

}  // namespace
}  // namespace kestrova
