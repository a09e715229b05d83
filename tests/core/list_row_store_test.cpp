// ListRowStore against a plain vector of rows: random lists of operations (seeded, many rounds,
// a failing list cut down before it is printed), and the switches between its tiers one by one:
// rows that view a text, copied into the arena when the text is released, moved to the side
// table by a caption edit, a twelfth cell or a row past the row limit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "RowStoreModel.h"

namespace kestrova {
namespace {

using rowstore::Op;

SharedText TextOf(const std::string& bytes) {
    auto text = std::make_shared<TextBuffer>();
    text->append(bytes);
    return text;
}

// Three texts of lines of words, one to fourteen words a line (a result list shows eleven
// cells), some words empty (a cell of a single space), some long.
std::vector<SharedText> Texts(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<SharedText> texts;
    for (int t = 0; t < 3; ++t) {
        std::string bytes;
        for (int line = 0; line < 12; ++line) {
            const int words = 1 + int(random() % 14);
            for (int w = 0; w < words; ++w) {
                if (w > 0) bytes += ' ';
                const int length = random() % 9 == 0 ? 30 + int(random() % 40) : int(random() % 8);
                for (int i = 0; i < length; ++i) bytes += char('a' + random() % 26);
            }
            bytes += '\n';
        }
        texts.push_back(TextOf(bytes));
    }
    return texts;
}

std::vector<Op> RandomOps(std::mt19937& random, std::size_t count) {
    // Mostly rows filled from lines, as the views fill them; edits, releases and clears now
    // and then.
    static const Op::Kind weighted[] = {Op::AddRow,   Op::FillLine, Op::FillLine, Op::FillLine,
                                        Op::SetPieces, Op::SetPieces, Op::Caption, Op::SubItem,
                                        Op::SubItem,  Op::Release};
    std::vector<Op> ops;
    for (std::size_t i = 0; i < count; ++i) {
        Op op;
        op.kind = random() % 100 == 0 ? Op::Clear : weighted[random() % std::size(weighted)];
        op.a = std::uint32_t(random() % 4);  // 3: no text, for AddRow
        if (op.kind == Op::Caption || op.kind == Op::SubItem) op.a = std::uint32_t(random() % 1000);
        op.b = std::uint32_t(random() % 4096);
        op.c = std::uint32_t(random() % 14);
        ops.push_back(op);
    }
    return ops;
}

// Drops operations one at a time while the list still fails: what is left is the short list
// that shows the fault.
std::vector<Op> Shrink(const std::vector<SharedText>& texts, std::uint32_t limit, std::vector<Op> ops) {
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (std::size_t i = ops.size(); i-- > 0;) {
            std::vector<Op> shorter = ops;
            shorter.erase(shorter.begin() + std::ptrdiff_t(i));
            if (!rowstore::Replay(texts, limit, shorter).empty()) {
                ops = std::move(shorter);
                dropped = true;
            }
        }
    }
    return ops;
}

TEST(ListRowStoreTest, RandomOperationsMatchAPlainModel) {
    // KESTROVA_SEED replays one run of a failure report.
    const char* given = std::getenv("KESTROVA_SEED");
    const std::uint32_t first = given ? std::uint32_t(std::strtoul(given, nullptr, 10)) : 20261215;
    const int rounds = given ? 1 : 400;
    std::size_t peakViews = 0, peakSide = 0, peakSideSmall = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::uint32_t seed = first + std::uint32_t(round);
        std::mt19937 random(seed);
        const std::vector<SharedText> texts = Texts(seed);
        // Every fourth round with a row limit of 48 bytes: long rows go to the side table.
        const std::uint32_t limit = round % 4 == 3 ? 48 : ListRowStore::kMaxRowBytes;
        const std::vector<Op> ops = RandomOps(random, 150);
        rowstore::Run run(texts, limit);
        std::string failure;
        for (std::size_t i = 0; i < ops.size() && failure.empty(); ++i) {
            failure = run.Apply(ops[i]);
            if (failure.empty() && i % 10 == 9) failure = run.CompareAll();
        }
        if (failure.empty()) failure = run.CompareAll();
        if (!failure.empty()) {
            const std::vector<Op> shrunk = Shrink(texts, limit, ops);
            FAIL() << "seed " << seed << " (KESTROVA_SEED=" << seed << "), row limit " << limit << ": "
                   << failure << "\n" << shrunk.size() << " operations still fail:\n"
                   << rowstore::Describe(shrunk) << rowstore::Replay(texts, limit, shrunk);
        }
        peakViews = std::max(peakViews, run.PeakViewRows());
        (limit == 48 ? peakSideSmall : peakSide) = std::max(limit == 48 ? peakSideSmall : peakSide,
                                                            run.PeakSideRows());
    }
    // The runs went through every tier.
    if (!given) {
        EXPECT_GT(peakViews, 10u);
        EXPECT_GT(peakSide, 0u);
        EXPECT_GT(peakSideSmall, peakSide);
    }
}

// A row of `text`'s first line, filled piece by piece as a view fills it.
std::int64_t FillFirstLine(ListRowStore& store, const SharedText& text, std::size_t cells = 99) {
    const std::string_view line = rowstore::LinesOf(text->view()).front();
    const std::vector<std::string_view> pieces = rowstore::PiecesOf(line);
    const std::int64_t row = store.Add(text);
    for (std::size_t i = 0; i < pieces.size() && i < cells; ++i) {
        if (i == 0) store.SetCaption(row, pieces[i]);
        else store.AddSubItem(row, pieces[i]);
    }
    return row;
}

std::vector<std::string> CellsOf(const ListRowStore& store, std::int64_t row) {
    std::vector<std::string> cells;
    for (int cell = 0; cell < store.CellCount(row); ++cell) cells.emplace_back(store.Cell(row, cell));
    return cells;
}

const std::vector<std::string> kFirstLine = {"GET ", "/index.html ", "200 ", "66.249.66.1"};

TEST(ListRowStoreTest, ReleasingTheTextCopiesItsRowsAndLetsItGo) {
    const SharedText text = TextOf("GET /index.html 200 66.249.66.1\nGET /b 404 1.2.3.4\n");
    ListRowStore store;
    const std::int64_t row = FillFirstLine(store, text);
    EXPECT_EQ(store.ViewRows(), 1u);
    EXPECT_EQ(store.SideRows(), 0u);
    EXPECT_GT(text.use_count(), 1);
    const std::size_t viewBytes = store.MemoryBytes();
    store.ReleaseText(text);
    EXPECT_EQ(store.ViewRows(), 0u);
    EXPECT_EQ(store.SideRows(), 0u);
    EXPECT_EQ(text.use_count(), 1);
    EXPECT_GT(store.MemoryBytes(), viewBytes);  // the cells now live in the arena
    EXPECT_EQ(CellsOf(store, row), kFirstLine);
    // A text released and then given again is viewed again.
    const std::int64_t second = FillFirstLine(store, text);
    EXPECT_EQ(store.ViewRows(), 1u);
    EXPECT_EQ(CellsOf(store, second), kFirstLine);
}

struct SideCase {
    const char* name;
    std::uint32_t limit;
    std::function<void(ListRowStore&, std::int64_t)> change;
    std::vector<std::string> cells;
};

TEST(ListRowStoreTest, RareChangesMoveARowToTheSideTable) {
    const SharedText text = TextOf("GET /index.html 200 66.249.66.1\n");
    const SideCase cases[] = {
        {"caption edited", ListRowStore::kMaxRowBytes,
         [](ListRowStore& s, std::int64_t row) { s.SetCaption(row, "POST "); },
         {"POST ", "/index.html ", "200 ", "66.249.66.1"}},
        {"an older row filled", ListRowStore::kMaxRowBytes,
         [](ListRowStore& s, std::int64_t row) {
             s.Add();
             s.AddSubItem(row, "x");
         },
         {"GET ", "/index.html ", "200 ", "66.249.66.1", "x"}},
        {"a twelfth cell", ListRowStore::kMaxRowBytes,
         [](ListRowStore& s, std::int64_t row) {
             for (int i = 0; i < 8; ++i) s.AddSubItem(row, std::to_string(i));
         },
         {"GET ", "/index.html ", "200 ", "66.249.66.1", "0", "1", "2", "3", "4", "5", "6", "7"}},
        // The row limit stands in for 4 GiB: a row that passes it goes to the side table.
        {"past the row limit", 36,
         [](ListRowStore& s, std::int64_t row) { s.AddSubItem(row, "a-long-cell"); },
         {"GET ", "/index.html ", "200 ", "66.249.66.1", "a-long-cell"}},
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListRowStore store(c.limit);
        const std::int64_t row = FillFirstLine(store, text);
        ASSERT_EQ(store.SideRows(), 0u);
        c.change(store, row);
        EXPECT_EQ(store.SideRows(), 1u);
        EXPECT_EQ(CellsOf(store, row), c.cells);
        // Off the view tier: releasing the text changes nothing it shows.
        store.ReleaseText(text);
        EXPECT_EQ(CellsOf(store, row), c.cells);
    }
}

TEST(ListRowStoreTest, ARowThatOutgrowsTheLimitEndsInTheSideTable) {
    const SharedText text = TextOf("GET /index.html 200 66.249.66.1\n");
    ListRowStore store(16);
    const std::int64_t row = FillFirstLine(store, text);
    EXPECT_EQ(store.ViewRows(), 0u);
    EXPECT_EQ(store.SideRows(), 1u);
    EXPECT_EQ(CellsOf(store, row), kFirstLine);
    // A row within the limit stays off the side table; one of its own bytes that outgrows it
    // leaves the arena.
    const std::int64_t small = store.Add();
    store.SetCaption(small, "short");
    EXPECT_EQ(store.SideRows(), 1u);
    EXPECT_EQ(store.Caption(small), "short");
    const std::int64_t own = store.Add();
    store.SetCaption(own, "0123456789");
    store.AddSubItem(own, "abcdefghij");
    EXPECT_EQ(store.SideRows(), 2u);
    EXPECT_EQ(CellsOf(store, own), (std::vector<std::string>{"0123456789", "abcdefghij"}));
}

}  // namespace
}  // namespace kestrova
