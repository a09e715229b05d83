// 更新地址段 from the window, driven through its seams against an HTTPS server of the test's own
// on loopback (https_server.py, a certificate the test makes; KESTROVA_RANGES_BASE_URL and
// KESTROVA_CA_FILE point the download at it): a good file is stored, a notice in place of
// ranges keeps the stored file byte for byte, a cancel stops a download that hangs; and 设置…
// shows each stored file's date and prefix count, flagging the old and the missing ones.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <ctime>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "../insight/HttpsServerFixture.h"
#include "Catalogue.h"
#include "Format.h"
#include "InsightFixture.h"
#include "InsightSettings.h"
#include "RangesStore.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

using nlohmann::json;

const std::string GoodRanges =
    R"({"prefixes": [{"ipv6Prefix": "2001:4860:4801:10::/64"}, {"ipv4Prefix": "66.249.64.0/27"}]})";
const std::string OldRanges = R"({"prefixes": [{"ipv4Prefix": "157.55.39.0/24"}]})";
const std::string Notice =
    R"({"Action needed": "update the location you're fetching from to <https://example.test/x.json>"})";

std::string Bytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
}

// The row of source `id` (the rows are in the sources' order).
// The row of catalogue row `id`: the rows come in the order of RangesRows().
const StoredRangesRow& RowOf(const std::vector<StoredRangesRow>& rows, const std::string& id) {
    const std::vector<std::size_t> kept = RangesRows();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (Catalogue()[kept[i]].id == id) return rows.at(i);
    throw std::runtime_error("no ranges row " + id);
}

class RangesWindowTest : public InsightTest {
  protected:
    void SetUp() override {
        InsightTest::SetUp();
        if (!test::HttpsServerMissing().empty()) GTEST_SKIP() << test::HttpsServerMissing();
        // Under /mixed every row's file is good but Bing's, a notice; under /hang none answers.
        json routes = json::object();
        for (const RangesSource& source : DefaultRangesSources()) {
            routes["/mixed/" + source.id + ".json"] = {{"body", source.id == "bing" ? Notice : GoodRanges}};
            routes["/hang/" + source.id + ".json"] = {{"hang", true}};
        }
        server = std::make_unique<test::HttpsServer>(routes);
        savedBase = qgetenv("KESTROVA_RANGES_BASE_URL");
        savedCa = qgetenv("KESTROVA_CA_FILE");
        qputenv("KESTROVA_CA_FILE", QByteArray::fromStdString(server->caFile()));
    }
    void TearDown() override {
        InsightTest::TearDown();
        for (const auto& [name, value] : {std::pair{"KESTROVA_RANGES_BASE_URL", savedBase},
                                          std::pair{"KESTROVA_CA_FILE", savedCa}}) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }
    void UseServer(const std::string& path) {
        qputenv("KESTROVA_RANGES_BASE_URL", QByteArray::fromStdString(server->base() + path));
    }
    void WaitRanges() {
        ASSERT_TRUE(WaitUntil([this] { return !window->UpdatingRanges(); }));
    }
    static std::string FileOf(const std::string& id) {
        return RangesStore(RangesStore::DefaultDirectory()).FilePath(id);
    }

    std::unique_ptr<test::HttpsServer> server;
    QByteArray savedBase, savedCa;
};

TEST_F(RangesWindowTest, StoresTheGoodFilesAndKeepsTheOneThatFailed) {
    UseServer("/mixed");
    StoreRanges("bing", OldRanges, 40);
    const std::string oldBing = Bytes(FileOf("bing"));
    Open(DayLog());
    // Opening the window downloads nothing.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(FileOf("google"))));

    window->UpdateRanges();
    EXPECT_TRUE(window->UpdatingRanges());
    WaitRanges();
    ASSERT_EQ(messages.size(), 1u);
    const QString& told = messages[0];
    EXPECT_TRUE(told.contains(QStringLiteral("部分地址段没有更新"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("谷歌搜索（google）：已更新，2 个地址段"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("GPTBot（gptbot）：已更新，2 个地址段"))) << told.toStdString();
    // The failure names the kept file's date and the error, as text (the notice quoted escaped).
    const QString keptDate = Q(IsoUtc(std::int64_t(std::time(nullptr)) - 40 * 86400).substr(0, 10));
    EXPECT_TRUE(told.contains(QStringLiteral("必应搜索（bing）：未更新，保留 %1 下载的文件。").arg(keptDate)))
        << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("<https"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("&lt;https://example.test"))) << told.toStdString();
    EXPECT_EQ(Bytes(FileOf("bing")), oldBing);
    EXPECT_EQ(Bytes(FileOf("google")), GoodRanges);

    // 设置… shows what is stored now: Google of today, Bing still 40 days old and flagged.
    SettingsDialog dialog(window->controller().settings(), window);
    const StoredRangesRow& google = RowOf(dialog.storedRanges, "google");
    EXPECT_EQ(google.prefixes, QStringLiteral("2"));
    EXPECT_EQ(google.state, QString());
    EXPECT_FALSE(google.flagged);
    const StoredRangesRow& bing = RowOf(dialog.storedRanges, "bing");
    EXPECT_EQ(bing.date, keptDate);
    EXPECT_EQ(bing.prefixes, QStringLiteral("1"));
    EXPECT_EQ(bing.state, QStringLiteral("已 40 天未更新"));
    EXPECT_TRUE(bing.flagged);
    // Each row is shown in the dialog.
    QStringList shown;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("已 40 天未更新")));
    EXPECT_TRUE(shown.contains(bing.name)) << bing.name.toStdString();
}

TEST_F(RangesWindowTest, ACancelStopsADownloadThatHangsAndKeepsTheFiles) {
    UseServer("/hang");
    StoreRanges("google", OldRanges, 2);
    const std::string oldGoogle = Bytes(FileOf("google"));
    Open(DayLog());
    window->UpdateRanges();
    window->UpdateRanges();  // a second start while one runs does nothing
    ASSERT_TRUE(WaitUntil([this] { return window->controller().UpdatingRanges(); }));
    window->CancelRangesUpdate();
    WaitRanges();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("谷歌搜索（google）：已取消，保留"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("GPTBot（gptbot）：已取消，没有已存的文件")))
        << messages[0].toStdString();
    EXPECT_EQ(Bytes(FileOf("google")), oldGoogle);
}

TEST(StoredRangesRows, MissingOldUnusableAndCurrentFiles) {
    test::TempDir dir;
    const RangesStore store(dir.path());
    const std::int64_t now = 1'800'000'000;
    store.Store({"google", ""}, OldRanges, now - 31 * 86400);
    store.Store({"bing", ""}, OldRanges, now - 30 * 86400);  // 30 days: not yet old
    {
        QFile broken(QString::fromStdString(store.FilePath("gptbot")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(Notice.data(), qint64(Notice.size()));
    }
    {
        // A row without a published address, its file put there by hand: no date file beside.
        QFile byHand(QString::fromStdString(store.FilePath("ahrefs")));
        ASSERT_TRUE(byHand.open(QIODevice::WriteOnly));
        byHand.write(OldRanges.data(), qint64(OldRanges.size()));
    }
    const std::vector<StoredRangesRow> rows = StoredRangesRows(dir.path(), now);
    // Every row a ranges file is kept for, with a published address or not.
    ASSERT_EQ(rows.size(), RangesRows().size());
    struct Expected {
        const char* id;
        const char* prefixes;
        bool flagged;
        const char* stateStart;
    };
    const Expected cases[] = {{"google", "1", true, "已 31 天未更新"},
                              {"bing", "1", false, ""},
                              {"gptbot", "—", true, "无法使用："},
                              {"ccbot", "—", true, ""},
                              {"ahrefs", "1", false, "手动放入"},
                              {"duckduckgo", "—", false, "没有公开的下载地址"}};
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.id);
        const StoredRangesRow& row = RowOf(rows, c.id);
        EXPECT_EQ(row.prefixes, QString::fromUtf8(c.prefixes));
        EXPECT_EQ(row.flagged, c.flagged);
        if (*c.stateStart == '\0') EXPECT_EQ(row.state, QString());
        else EXPECT_TRUE(row.state.startsWith(QString::fromUtf8(c.stateStart))) << row.state.toStdString();
        EXPECT_TRUE(row.name.contains(QString::fromUtf8(c.id)));
    }
    EXPECT_EQ(RowOf(rows, "ccbot").date, QStringLiteral("缺失"));
    EXPECT_EQ(RowOf(rows, "duckduckgo").date, QStringLiteral("缺失"));
    EXPECT_EQ(RowOf(rows, "google").date, Q(IsoUtc(now - 31 * 86400).substr(0, 10)));
}

}  // namespace
}  // namespace kestrova::insight::testing
