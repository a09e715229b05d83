// The address table at scale without the scale: its own sort (a permutation of its rows, in
// place or on a thread of its own) against a plain sort of what it shows, verdicts that tell
// only their rows and keep the selection with its address, and the verdicts' book underneath.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <algorithm>
#include <numeric>
#include <set>

#include "Format.h"
#include "InsightModels.h"
#include "InsightTable.h"

namespace kestrova::insight::testing {
namespace {

constexpr std::size_t Baidu = 0, Google = 1;

// Baidu's addresses: many ties in hits, one record without an address, and every kind of
// verdict (with and without a host name) for some of them.
struct AddressData {
    AddressData() {
        auto summary = std::make_shared<Summary>();
        EngineSummary& baidu = summary->engines.emplace_back();
        baidu.engine = Baidu;
        for (int i = 0; i < 240; ++i)
            baidu.ipHits["10.0." + std::to_string(i % 7) + "." + std::to_string((i * 37) % 251)] += 1 + i % 5;
        baidu.ipHits[""] = 3;
        EngineSummary& google = summary->engines.emplace_back();
        google.engine = Google;
        google.ipHits["66.249.66.1"] = 9;
        data.summary = std::move(summary);
    }
    // Verdicts for every third of Baidu's addresses (by their bytes), of each kind in turn.
    std::vector<VerifyResult> SomeVerdicts() const {
        std::vector<std::string> ips;
        for (const auto& [ip, hits] : data.Engine(Baidu)->ipHits) ips.push_back(ip);
        std::sort(ips.begin(), ips.end());
        std::vector<VerifyResult> results;
        for (std::size_t i = 0; i < ips.size(); i += 3) {
            VerifyResult r;
            r.engine = Baidu;
            r.ip = ips[i];
            r.hits = data.Engine(Baidu)->ipHits.at(ips[i]);
            r.verdict = Verdict(i % 3 == 0 ? (i / 3) % 3 : 0);
            if (r.verdict != Verdict::Unverifiable) r.host = "host-" + std::to_string((i * 7) % 40) + ".example";
            r.why = VerdictReason(r.verdict == Verdict::Verified ? ReasonCode::ForwardConfirmed
                                  : r.verdict == Verdict::Fake    ? ReasonCode::NotUnderSuffixes
                                                                  : ReasonCode::NoReverseName,
                                  false, "NXDOMAIN");
            results.push_back(r);
        }
        return results;
    }
    InsightData data;
};

// What the model shows in a column, in its rows' order.
QStringList Column(const QAbstractItemModel& model, int column) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) cells << model.index(row, column).data().toString();
    return cells;
}

// A plain sort of the rows as first shown (most hits first), stable, by the value the column
// shows (the verdict and the hits by their sort keys): the address column's order after it.
QStringList PlainSort(const IpModel& model, int column, Qt::SortOrder order) {
    struct Row {
        QVariant key;
        QString ip;
    };
    std::vector<Row> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, column);
        const bool bySortKey = column == IpModel::Hits || column == IpModel::VerdictColumn;
        rows.push_back({bySortKey ? index.data(SortRole) : QVariant(index.data().toString()),
                        model.index(row, IpModel::Ip).data().toString()});
    }
    auto less = [column](const QVariant& a, const QVariant& b) {
        if (column == IpModel::Hits || column == IpModel::VerdictColumn) return a.toLongLong() < b.toLongLong();
        return a.toString() < b.toString();
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        return order == Qt::AscendingOrder ? less(a.key, b.key) : less(b.key, a.key);
    });
    QStringList ips;
    for (const Row& row : rows) ips << row.ip;
    return ips;
}

void WaitSorted(const IpModel& model) {
    // The background sort ends by itself; the loop runs until it has.
    for (int pass = 0; pass < 100000 && model.Sorting(); ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(model.Sorting());
}

// Each case in place and on a thread of its own.
class AddressTableTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        saved_ = IpModel::BackgroundRows();
        IpModel::SetBackgroundRows(GetParam() ? 0 : 1 << 20);
    }
    void TearDown() override { IpModel::SetBackgroundRows(saved_); }

  private:
    int saved_ = 0;
};

TEST_P(AddressTableTest, EveryColumnSortsAsAPlainSortOfItsCells) {
    AddressData d;
    for (const VerifyResult& r : d.SomeVerdicts()) d.data.verdicts.Add(r);
    IpModel model(d.data);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.ShowEngine(int(Baidu));
    ASSERT_EQ(model.rowCount(), int(d.data.Engine(Baidu)->ipHits.size()));
    const QStringList first = Column(model, IpModel::Ip);
    for (int column = 0; column < IpModel::ColumnCount; ++column)
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // From the first order each time, so that ties compare with the plain sort's.
            model.sort(-1);
            WaitSorted(model);
            ASSERT_EQ(Column(model, IpModel::Ip), first);
            const QStringList expected = PlainSort(model, column, order);
            model.sort(column, order);
            WaitSorted(model);
            EXPECT_EQ(Column(model, IpModel::Ip), expected) << "column " << column << " order " << int(order);
        }
    // The address column: "（无地址）" after every address.
    model.sort(IpModel::Ip, Qt::AscendingOrder);
    WaitSorted(model);
    EXPECT_EQ(Column(model, IpModel::Ip).back(), QStringLiteral("（无地址）"));
}

TEST_P(AddressTableTest, NewVerdictsTellOnlyTheirRows) {
    AddressData d;
    IpModel model(d.data);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.ShowEngine(int(Baidu));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Rows 2 and 3 (neighbours) and the last row; and an address of another engine.
    const std::vector<int> rows = {2, 3, model.rowCount() - 1};
    std::vector<VerifyResult> fresh;
    for (int row : rows) {
        VerifyResult r;
        r.engine = Baidu;
        r.ip = model.index(row, IpModel::Ip).data().toString().toStdString();
        if (r.ip == "（无地址）") r.ip.clear();
        r.verdict = Verdict::Fake;
        fresh.push_back(r);
    }
    VerifyResult other;
    other.engine = Google;
    other.ip = "66.249.66.1";
    fresh.push_back(other);
    for (const VerifyResult& r : fresh) d.data.verdicts.Add(r);
    model.VerdictsAdded(fresh);

    std::set<int> told;
    for (const QList<QVariant>& signal : changed) {
        const auto from = signal[0].value<QModelIndex>(), to = signal[1].value<QModelIndex>();
        EXPECT_EQ(from.column(), IpModel::VerdictColumn);
        EXPECT_EQ(to.column(), IpModel::Reason);
        for (int row = from.row(); row <= to.row(); ++row) told.insert(row);
    }
    EXPECT_EQ(told, std::set<int>(rows.begin(), rows.end()));
    EXPECT_EQ(changed.size(), 2);  // the neighbours in one
    EXPECT_EQ(reset.size(), 0);
    for (int row : rows) EXPECT_EQ(model.index(row, IpModel::VerdictColumn).data().toString(), QStringLiteral("冒充"));
    EXPECT_EQ(model.index(0, IpModel::VerdictColumn).data().toString(), QString());

    // Verdicts of an engine not shown tell nothing.
    changed.clear();
    model.VerdictsAdded({other});
    EXPECT_EQ(changed.size(), 0);
}

TEST_P(AddressTableTest, TheSelectionStaysWithItsAddressWhenVerdictsMoveIt) {
    AddressData d;
    auto* model = new IpModel(d.data);
    InsightTable table(model);
    model->setParent(&table);
    table.sortByColumn(IpModel::VerdictColumn, Qt::AscendingOrder);
    model->ShowEngine(int(Baidu));
    WaitSorted(*model);
    // A quiet address far down, selected; then it is found fake and goes on top.
    const int row = table.proxy()->rowCount() - 5;
    const QString chosen = table.proxy()->index(row, IpModel::Ip).data().toString();
    table.selectRow(row);
    VerifyResult fake;
    fake.engine = Baidu;
    fake.ip = chosen.toStdString();
    fake.verdict = Verdict::Fake;
    std::vector<VerifyResult> fresh = d.SomeVerdicts();
    std::erase_if(fresh, [&](const VerifyResult& r) { return r.ip == fake.ip || r.verdict == Verdict::Fake; });
    fresh.push_back(fake);
    for (const VerifyResult& r : fresh) d.data.verdicts.Add(r);
    model->VerdictsAdded(fresh);
    WaitSorted(*model);

    EXPECT_EQ(table.proxy()->index(0, IpModel::Ip).data().toString(), chosen);
    const QModelIndexList selected = table.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 0);
    EXPECT_EQ(selected.front().data().toString(), chosen);
    EXPECT_EQ(table.selectionModel()->currentIndex().row(), 0);
}

TEST_P(AddressTableTest, VerdictsOfAnEngineNotShownAreThereWhenItIs) {
    // With the summary's orders, as the controller has them: the verdicts of the engines not
    // shown are kept by position as they arrive.
    AddressData d;
    d.data.orders = std::make_shared<const SummaryOrders>(OrdersOf(*d.data.summary));
    IpModel model(d.data);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.ShowEngine(int(Baidu));
    VerifyResult google{Google, "66.249.66.1", 9, Verdict::Verified};
    std::vector<VerifyResult> fresh = d.SomeVerdicts();
    fresh.push_back(google);
    for (const VerifyResult& r : fresh) d.data.verdicts.Add(r);
    model.VerdictsAdded(fresh);
    auto verdictsShown = [&] {
        int shown = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            shown += model.index(row, IpModel::VerdictColumn).data().isValid() ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(verdictsShown(), int(fresh.size()) - 1);
    model.ShowEngine(int(Google));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, IpModel::VerdictColumn).data().toString(), QStringLiteral("真实"));
    // A verdict for Baidu while Google is shown; and back to Baidu.
    VerifyResult late = fresh[1];  // (the first is the record without an address)
    late.verdict = Verdict::Fake;
    d.data.verdicts.Add(late);
    model.VerdictsAdded({late});
    model.ShowEngine(int(Baidu));
    WaitSorted(model);
    EXPECT_EQ(verdictsShown(), int(fresh.size()) - 1);
    bool found = false;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, IpModel::Ip).data().toString() == QString::fromStdString(late.ip)) {
            EXPECT_EQ(model.index(row, IpModel::VerdictColumn).data().toString(), QStringLiteral("冒充"));
            found = true;
        }
    EXPECT_TRUE(found);
    // Verdicts put back all at once (another source shown again) are looked up when shown.
    d.data.verdicts.Clear();
    model.VerdictsChanged();
    EXPECT_EQ(verdictsShown(), 0);
    d.data.verdicts.Add(google);
    model.VerdictsChanged();
    model.ShowEngine(int(Google));
    EXPECT_EQ(model.index(0, IpModel::VerdictColumn).data().toString(), QStringLiteral("真实"));
}

INSTANTIATE_TEST_SUITE_P(InPlaceAndInTheBackground, AddressTableTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Background") : std::string("InPlace");
                         });

TEST(VerdictBookTest, AVerdictAgainReplacesItsHitsAndKeepsItsPlace) {
    VerdictBook book;
    VerifyResult a{Baidu, "1.2.3.4", 5, Verdict::Verified};
    VerifyResult b{Baidu, "5.6.7.8", 2, Verdict::Fake};
    book.Add(a);
    book.Add(b);
    const VerifyResult* first = book.Find(Baidu, std::string_view("1.2.3.4"));
    ASSERT_NE(first, nullptr);
    std::shared_ptr<const void> held = book.Storage();
    a.verdict = Verdict::Fake;
    book.Add(a);
    EXPECT_EQ(book.size(), 2u);
    EXPECT_EQ(book.Find(Baidu, "1.2.3.4")->verdict, Verdict::Fake);
    EXPECT_EQ(book.HitsOf(Baidu), (std::array<std::int64_t, 3>{0, 7, 0}));
    EXPECT_EQ(book.Counts(), (std::array<std::size_t, 3>{0, 2, 0}));
    ASSERT_EQ(book.All().size(), 2u);
    EXPECT_EQ(book.All()[0].ip, "1.2.3.4");  // its first place
    EXPECT_EQ(book.Find(Google, "1.2.3.4"), nullptr);
    // A verdict read elsewhere stays as it was while its storage is held, across a Clear.
    book.Clear();
    EXPECT_EQ(book.Find(Baidu, "1.2.3.4"), nullptr);
    EXPECT_EQ(first->verdict, Verdict::Verified);
    EXPECT_EQ(first->ip, "1.2.3.4");
    // A copy is a book of its own.
    book.Add(b);
    VerdictBook copy = book;
    copy.Add(a);
    EXPECT_EQ(book.size(), 1u);
    EXPECT_EQ(copy.size(), 2u);
}

}  // namespace
}  // namespace kestrova::insight::testing
