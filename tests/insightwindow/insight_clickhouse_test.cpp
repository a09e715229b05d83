// The insight window over a ClickHouse crawl history, on the clickhouse-server the test program
// starts on loopback: two logs imported from the window summarise as the same logs in a SQLite
// store do; the password comes from a secret store of the test's own, or, where that store
// fails, from the question asked once per run; a wrong one is named; the settings file never
// holds it; and 设置… checks the address.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

#include "ClickHouseFixture.h"
#include "Format.h"
#include "InsightFixture.h"
#include "InsightSeams.h"
#include "InsightSettings.h"
#include "StorePassword.h"
#include "SummaryReport.h"
#include "VisitStore.h"
#include "insight_logs.h"

namespace kestrova::insight::testing {
namespace {

// A secret store in memory that answers on a later pass of the event loop, as QtKeychain's jobs
// do; or, `failing`, one that cannot be used (no D-Bus, no secret service).
struct FakeKeychain : StoreKeychain {
    std::map<QString, QString>* kept;
    bool failing = false;
    int* reads;
    // Not null: the answers wait here until the test gives them (a secret service that takes
    // its time, or waits for the user to unlock it).
    std::vector<std::function<void()>>* held = nullptr;

    void Read(const QString& key, std::function<void(const Answer&)> done) override {
        ++*reads;
        Answer answer;
        if (failing) answer.error = QStringLiteral("No D-Bus session bus");
        else if (const auto found = kept->find(key); found != kept->end()) answer.password = found->second;
        if (held) held->push_back([done = std::move(done), answer] { done(answer); });
        else QTimer::singleShot(0, [done = std::move(done), answer] { done(answer); });
    }
    void Write(const QString& key, const QString& password, std::function<void(const QString&)> done) override {
        if (!failing) (*kept)[key] = password;
        const QString error = failing ? QStringLiteral("No D-Bus session bus") : QString();
        QTimer::singleShot(0, [done = std::move(done), error] { done(error); });
    }
};

class ClickHouseWindowTest : public InsightTest {
  protected:
    void SetUp() override {
        InsightTest::SetUp();
        server = test::SharedClickHouse();
        if (!server) GTEST_SKIP() << "clickhouse-server is not installed (Debian package clickhouse-server)";
        address = Q(server->Address(server->NewDatabase()));
        UseKeychain(false);
        WindowSeams().askPassword = [this](QWidget*, const QString& shown) -> std::optional<QString> {
            asked.push_back(shown);
            if (answers.empty()) return std::nullopt;
            std::optional<QString> answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
    void TearDown() override {
        InsightTest::TearDown();
        StorePasswords::Instance().Forget();
        StorePasswords::Instance().SetKeychain(nullptr);
    }
    // A new run: nothing in memory, the secret store as `failing` says (what it keeps stays).
    void UseKeychain(bool failing, bool holding = false) {
        auto keychain = std::make_unique<FakeKeychain>();
        keychain->kept = &kept;
        keychain->failing = failing;
        keychain->reads = &reads;
        keychain->held = holding ? &held : nullptr;
        StorePasswords::Instance().Forget();
        StorePasswords::Instance().SetKeychain(std::move(keychain));
    }
    // A window over no loaded log whose history is `store`.
    void OpenOn(const QString& store) {
        InsightSettings settings;
        settings.storePath = store;
        settings.tzMinutes = 0;
        settings.Save();
        lines = std::make_unique<TLogLines>();  // no log loaded
        delete window;
        window = nullptr;
        Make();
        WaitSummary();
    }
    // Imports the files through the window's seam; the lines of the list it shows.
    std::pair<QString, QStringList> Import(const QStringList& files) {
        const std::size_t before = lists.size();
        openAnswers.push_back(files);
        window->ImportHistory(false);
        EXPECT_TRUE(WaitUntil([&] { return lists.size() > before; }));
        return lists.size() > before ? lists.back() : std::pair<QString, QStringList>{};
    }
    Summary HistorySummary() {
        window->UseHistory();
        WaitSummary();
        if (!window->data().summary) {
            ADD_FAILURE() << "no summary";
            return {};
        }
        return *window->data().summary;
    }
    // The settings file as bytes: never the password.
    QByteArray SettingsBytes() {
        WaitForSavedSettings();
        QSettings settings(QStringLiteral("Kestrova"), QStringLiteral("Kestrova"));
        settings.sync();
        QFile file(settings.fileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << U(settings.fileName());
        return file.readAll();
    }
    // Whether the settings file holds `secret`: its bytes, or any value read back (the file
    // quotes and escapes what it keeps).
    bool SettingsHold(const QString& secret) {
        if (SettingsBytes().contains(secret.toUtf8())) return true;
        QSettings settings(QStringLiteral("Kestrova"), QStringLiteral("Kestrova"));
        for (const QString& key : settings.allKeys())
            if (settings.value(key).toString().contains(secret) || key.contains(secret)) return true;
        return false;
    }
    QString Shown() const { return Q(ClickHouseAddressShown(U(address))); }

    test::ClickHouseServer* server = nullptr;
    QString address;
    std::map<QString, QString> kept;  // the fake secret store's passwords
    int reads = 0;
    std::vector<std::function<void()>> held;
    std::vector<QString> asked;
    std::deque<std::optional<QString>> answers;
    const QString password = QString::fromUtf8(test::ClickHouseServer::Password);
};

TEST_F(ClickHouseWindowTest, ImportedFromTheWindowItSummarisesAsTheSqliteStore) {
    const QStringList logs{WriteFile("u_ex261201.log", DayLog()), WriteFile("u_ex261203.log", ThreeDayLog())};
    OpenOn(Path("history.sqlite3"));
    ASSERT_EQ(Import(logs).second.size(), 2);
    const Summary sqlite = HistorySummary();
    ASSERT_TRUE(window->ErrorsText().isEmpty()) << U(window->ErrorsText());

    kept[Shown()] = password;  // kept in the secret store in an earlier run
    OpenOn(address);
    const auto [text, imported] = Import(logs);
    EXPECT_TRUE(text.contains(Shown())) << U(text);
    ASSERT_EQ(imported.size(), 2) << U(imported.join(QLatin1Char('\n')));
    for (const QString& line : imported) EXPECT_TRUE(line.startsWith(QStringLiteral("新增　"))) << U(line);
    const Summary clickhouse = HistorySummary();
    EXPECT_TRUE(window->ErrorsText().isEmpty()) << U(window->ErrorsText());
    EXPECT_EQ(SummaryJson(clickhouse), SummaryJson(sqlite));
    EXPECT_GT(clickhouse.engines[0].hits, 0);
    EXPECT_EQ(window->SourceText(), QStringLiteral("历史记录：") + Shown());
    EXPECT_TRUE(asked.empty());  // the secret store had it
    // Imported again: known by the server's ledger.
    const QStringList again = Import(logs).second;
    ASSERT_EQ(again.size(), 2);
    for (const QString& line : again) EXPECT_TRUE(line.startsWith(QStringLiteral("已导入　"))) << U(line);
    EXPECT_FALSE(SettingsHold(password));
}

TEST_F(ClickHouseWindowTest, WithoutASecretStoreThePasswordIsAskedOncePerRun) {
    UseKeychain(true);
    answers.push_back(password);
    OpenOn(address);  // the 历史记录 source is not shown yet: nothing asked
    EXPECT_TRUE(asked.empty());
    const QStringList logs{WriteFile("u_ex261201.log", DayLog())};
    EXPECT_EQ(Import(logs).second.size(), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Shown());
    EXPECT_FALSE(asked[0].contains(password));
    // The summary, the URL list, and a window opened again in the same run: no second question.
    const Summary summary = HistorySummary();
    EXPECT_TRUE(window->ErrorsText().isEmpty()) << U(window->ErrorsText());
    EXPECT_EQ(summary.engines[0].hits, 5);
    const QString list = WriteFile("urls.txt", "https://example.com/product/detail.aspx\n");
    openAnswers.push_back({list});
    window->ChooseUrlList(false);
    ASSERT_TRUE(WaitUntil([this] { return !window->controller().UrlCrawling(); }));
    ASSERT_NE(window->controller().urlCrawl(), nullptr);
    OpenOn(address);
    HistorySummary();
    EXPECT_EQ(window->data().summary->engines[0].hits, 5);
    EXPECT_EQ(asked.size(), 1u);
    // Kept in memory only: the failing secret store holds nothing, nor does the settings file.
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(SettingsHold(password));

    // The next run asks again; cancelled, the history says what is missing.
    UseKeychain(true);
    OpenOn(address);
    HistorySummary();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(window->ErrorsText().startsWith(QStringLiteral("无法读取历史记录 ") + Shown()))
        << U(window->ErrorsText());
    EXPECT_TRUE(window->ErrorsText().contains(QStringLiteral("没有输入密码"))) << U(window->ErrorsText());
    // Not asked again in that run (an import fails the same way) until 密码… gives one.
    const auto [failed, none] = Import({WriteFile("u_ex261202.log", ThreeDayLog())});
    EXPECT_TRUE(failed.contains(QStringLiteral("没有输入密码"))) << U(failed);
    EXPECT_EQ(asked.size(), 2u);
    StorePasswords::Instance().Set(Shown(), password);
    EXPECT_EQ(HistorySummary().engines[0].hits, 5);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ClickHouseWindowTest, AWorkingSecretStoreWithoutThePasswordKeepsWhatWasAsked) {
    answers.push_back(password);
    OpenOn(address);
    HistorySummary();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(WaitUntil([this] { return kept.count(Shown()) == 1; }));
    EXPECT_EQ(kept[Shown()], password);
    // The next run reads it from there, and asks nothing.
    UseKeychain(false);
    OpenOn(address);
    HistorySummary();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_GE(reads, 2);
    const QStringList imported = Import({WriteFile("u_ex261201.log", DayLog())}).second;
    ASSERT_EQ(imported.size(), 1);
    EXPECT_TRUE(imported[0].startsWith(QStringLiteral("新增　"))) << U(imported[0]);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(SettingsHold(password));
}

TEST_F(ClickHouseWindowTest, TheWindowWorksOnWhileTheSecretStoreTakesItsTime) {
    kept[Shown()] = password;
    UseKeychain(false, true);
    OpenOn(address);
    InsightController& controller = window->controller();
    // An import waits for the password, and is cancelled before it comes: nothing is imported.
    openAnswers.push_back({WriteFile("u_ex261201.log", DayLog())});
    window->ImportHistory(false);
    EXPECT_TRUE(controller.Importing());
    window->CancelImport();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].first.startsWith(QStringLiteral("已取消"))) << U(lists[0].first);
    EXPECT_FALSE(controller.Importing());
    // The secret store answers (once, for every job that asked meanwhile), the events keep
    // flowing until it does, and the summary and the import go on with its password.
    openAnswers.push_back({WriteFile("u_ex261202.log", ThreeDayLog())});
    window->ImportHistory(false);
    window->UseHistory();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(controller.Importing());
    EXPECT_TRUE(window->Summarising());
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    ASSERT_TRUE(WaitUntil([&] { return !controller.Importing() && !window->Summarising(); }));
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(lists[1].second.size(), 1);
    EXPECT_TRUE(lists[1].second[0].startsWith(QStringLiteral("新增　"))) << U(lists[1].second[0]);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(reads, 1);
}

TEST_F(ClickHouseWindowTest, AWrongPasswordIsAClearErrorNamingTheStore) {
    const QString wrong = QStringLiteral("not-the-password-42");
    kept[Shown()] = wrong;
    OpenOn(address);
    HistorySummary();
    const QString error = window->ErrorsText();
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法读取历史记录 ") + Shown())) << U(error);
    EXPECT_TRUE(error.contains(QStringLiteral("服务器拒绝了该用户：密码不对"))) << U(error);
    EXPECT_TRUE(error.contains(QStringLiteral("refused user kestrova"))) << U(error);
    EXPECT_FALSE(error.contains(wrong));
    const auto [text, imported] = Import({WriteFile("u_ex261201.log", DayLog())});
    EXPECT_TRUE(text.startsWith(QStringLiteral("导入失败："))) << U(text);
    EXPECT_TRUE(text.contains(Shown())) << U(text);
    EXPECT_FALSE(text.contains(wrong));
    // A database that does not exist: named too.
    kept.clear();
    const QString missing = Q(server->Address("no_such_database"));
    kept[Q(ClickHouseAddressShown(U(missing)))] = password;
    OpenOn(missing);
    HistorySummary();
    EXPECT_TRUE(window->ErrorsText().contains(QStringLiteral("服务器上没有这个数据库"))) << U(window->ErrorsText());
    EXPECT_TRUE(window->ErrorsText().contains(QStringLiteral("no_such_database does not exist")))
        << U(window->ErrorsText());
    // A server that does not answer (a free port: nothing listens on it).
    const QString closed = QStringLiteral("clickhouse://kestrova@127.0.0.1:%1/gone").arg(test::ClickHousePorts::Free().http);
    kept[Q(ClickHouseAddressShown(U(closed)))] = password;
    OpenOn(closed);
    HistorySummary();
    EXPECT_TRUE(window->ErrorsText().startsWith(QStringLiteral("无法读取历史记录 ") + closed + QStringLiteral("：连接不上服务器")))
        << U(window->ErrorsText());
    EXPECT_FALSE(SettingsHold(wrong));
}

TEST_F(ClickHouseWindowTest, TheSettingsDialogChecksTheAddressAndTakesThePassword) {
    InsightSettings settings;
    SettingsDialog dialog(settings);
    EXPECT_FALSE(dialog.passwordButton->isEnabled());  // the default SQLite file
    struct Case {
        const char* address;
        const char* says;  // in the error; nullptr: accepted
    } const cases[] = {
        {"clickhouse://127.0.0.1/db", "no :PORT"},
        {"clickhouse://kestrova:s3cret@127.0.0.1:8123/db", "a password does not go in the address"},
        {"clickhouse://127.0.0.1:8123/my-db", "the database name"},
        {"clickhouse://example.com:8123/db", "use clickhouses://"},
        {"clickhouses://kestrova@example.com:8443/db", nullptr},
        {"clickhouse://[::1]:8123/db", nullptr},
    };
    for (const Case& c : cases) {
        SettingsDialog d(settings);
        d.storeEdit->setText(QString::fromUtf8(c.address));
        EXPECT_TRUE(d.passwordButton->isEnabled()) << c.address;
        d.accept();
        if (!c.says) {
            EXPECT_EQ(d.result(), QDialog::Accepted) << c.address << ": " << U(d.ErrorText());
            continue;
        }
        EXPECT_NE(d.result(), QDialog::Accepted) << c.address;
        EXPECT_TRUE(d.ErrorText().startsWith(QStringLiteral("历史记录的 ClickHouse 地址无效"))) << U(d.ErrorText());
        EXPECT_TRUE(d.ErrorText().contains(QString::fromUtf8(c.says))) << U(d.ErrorText());
        EXPECT_FALSE(d.ErrorText().contains(QStringLiteral("s3cret"))) << U(d.ErrorText());
    }

    // 密码… then OK: in the secret store and this run's memory, never in the settings file.
    dialog.storeEdit->setText(address);
    answers.push_back(password);
    dialog.passwordButton->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Shown());
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(WaitUntil([this] { return kept.count(Shown()) == 1; }));
    EXPECT_EQ(kept[Shown()], password);
    OpenOn(dialog.Result().storePath);
    HistorySummary();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(reads, 0);  // known in memory at once
    // The database has no history yet: said as for a file not made yet.
    EXPECT_EQ(window->ErrorsText(),
              QStringLiteral("还没有历史记录（%1）：用“导入历史…”导入日志后在这里查看。").arg(Shown()));
    EXPECT_FALSE(SettingsHold(password));
    EXPECT_TRUE(SettingsBytes().contains(address.toUtf8()));
    // Without a secret store: kept for this run, and the user is told so.
    UseKeychain(true);
    SettingsDialog again(settings);
    again.storeEdit->setText(address);
    answers.push_back(QStringLiteral("another"));
    again.passwordButton->click();
    again.accept();
    ASSERT_TRUE(WaitUntil([this] { return !messages.empty(); }));
    EXPECT_TRUE(messages.back().contains(QStringLiteral("只在本次运行中记住"))) << U(messages.back());
    EXPECT_FALSE(SettingsHold(QStringLiteral("another")));
}

}  // namespace
}  // namespace kestrova::insight::testing
