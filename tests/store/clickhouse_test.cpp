// The ClickHouse store on the test program's own clickhouse-server: values that would break a
// statement or a row go through whole; each way of failing (no server, the wrong password, no
// database, a newer schema, the server killed in an import) is a clear message that never holds
// the password; importers at once count each visit once; and the command line on it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClickHouseText.h"
#include "CliRun.h"
#include "store_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace store_test;
using Outcome = SourceImport::Outcome;

#define SHARED_SERVER(name)                                                                  \
    test::ClickHouseServer* name = test::SharedClickHouse();                                 \
    if (name) {                                                                              \
    } else                                                                                   \
        GTEST_SKIP() << "clickhouse-server is not installed (apt-get install clickhouse-server)"

std::string Hex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 0xf];
    }
    return out;
}

// --- Values that would break a statement or a row ---

struct ValueCase {
    std::string name;
    std::string value;
};
using testing::PrintTo;

const ValueCase kValues[] = {
    {"plain", "W3SVC1"},
    {"empty", ""},
    {"quotes", "it's \"quoted\" ''"},
    {"backslashes", "C:\\inetpub\\logs\\ \\' \\\\"},
    {"sql", "x'); DROP TABLE visits; --"},
    {"tab_and_line_breaks", "a\tb\nc\r\nd"},
    {"nul", std::string("before\0after", 12)},
    {"not_utf8", "\xff\xfe\x80 \xc3\x28 \xed\xa0\x80"},
    {"chinese", "蜘蛛分析"},
    {"control_bytes", "\x01\x08\x0c\x1b\x7f"},
    {"escape_letters", "\\N \\t \\x41 \\0"},
};

// The value in a statement (SqlQuote) is the value the server holds, and the statement is
// plain printable ASCII whatever the value.
TEST(ClickHouseText, AQuotedValueIsTheValueWhatItHolds) {
    SHARED_SERVER(server);
    for (const ValueCase& c : kValues) {
        const std::string quoted = SqlQuote(c.value);
        for (const char ch : quoted)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << c.name << ": " << quoted;
        EXPECT_EQ(server->Query("SELECT hex(" + quoted + ")"), Hex(c.value) + "\n") << c.name;
        EXPECT_EQ(server->Query("SELECT " + quoted + " = unhex('" + Hex(c.value) + "')"), "1\n")
            << c.name;
    }
}

// A row sent as TabSeparated comes back as it was sent, and reads back through SplitTsvRow.
TEST(ClickHouseText, ATabSeparatedRowComesBackAsSent) {
    SHARED_SERVER(server);
    const std::string database = server->NewDatabase();
    server->Query("CREATE TABLE " + database + ".t (n UInt32, a String, b Nullable(String)) "
                  "ENGINE = MergeTree() ORDER BY n");
    std::string rows;
    for (std::size_t i = 0; i < std::size(kValues); ++i) {
        rows += std::to_string(i) + "\t";
        AppendTsvField(rows, kValues[i].value);
        rows += "\t";
        if (i % 2 == 0)
            AppendTsvNull(rows);
        else
            AppendTsvField(rows, kValues[i].value);
        rows += "\n";
    }
    server->Query("INSERT INTO " + database + ".t FORMAT TabSeparated\n" + rows);
    EXPECT_EQ(server->Query("SELECT count() FROM " + database + ".t"),
              std::to_string(std::size(kValues)) + "\n");
    for (std::size_t i = 0; i < std::size(kValues); ++i) {
        const std::string& value = kValues[i].value;
        EXPECT_EQ(server->Query("SELECT hex(a) FROM " + database + ".t WHERE n = " + std::to_string(i)),
                  Hex(value) + "\n")
            << kValues[i].name;
        std::string line = server->Query("SELECT a, b FROM " + database + ".t WHERE n = " +
                                         std::to_string(i) + " FORMAT TabSeparated");
        ASSERT_FALSE(line.empty());
        line.pop_back();
        const auto fields = SplitTsvRow(line);
        ASSERT_EQ(fields.size(), 2u) << kValues[i].name;
        EXPECT_EQ(fields[0], std::optional<std::string>(value)) << kValues[i].name;
        EXPECT_EQ(fields[1], i % 2 == 0 ? std::nullopt : std::optional<std::string>(value))
            << kValues[i].name;
    }
}

// A site, a URL and a query with quotes, backslashes and bytes of other scripts are stored and
// summarised as the logs give them.
TEST(ClickHouseStore, HostileFieldsOfALogAreStoredAsTheyAre) {
    SHARED_SERVER(server);
    TempDir dir;
    std::string log = Header(kFull);
    const char* stems[] = {"/a'b", "/c\\d\\", "/中文/页面", "/x%27%00", "/e''f\\'"};
    for (int i = 0; i < 40; ++i)
        log += Record(kFull, {{"s-sitename", i % 2 ? "site'1\\" : "站点"},
                              {"cs-uri-stem", stems[i % 5]},
                              {"cs-uri-query", "q='" + std::to_string(i % 3) + "'\\"},
                              {"c-ip", "10.0.0." + std::to_string(i % 6)},
                              {"time-taken", std::to_string(i * 7)}});
    const std::string path = dir.Write("u_ex261201.log", log);
    const std::string store = server->Address(server->NewDatabase());
    ASSERT_EQ(Import(store, path).at(0).outcome, Outcome::Added);
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({path})).dump(1));
    const std::string database = store.substr(store.rfind('/') + 1);
    EXPECT_EQ(server->Query("SELECT count() FROM " + database + ".visits WHERE site = " +
                            SqlQuote("site'1\\") + " AND url = " + SqlQuote("/c\\d\\")),
              "4\n");
}

// --- Errors ---

ClickHouseOptions WithPassword(const std::string& password) {
    ClickHouseOptions options;
    options.password = password;
    return options;
}

std::string ErrorOf(const std::string& address, const ClickHouseOptions& options, bool create = false) {
    try {
        OpenClickHouseStore(address, create, options)->Info();
    } catch (const StoreError& e) {
        return e.what();
    }
    return {};
}

TEST(ClickHouseStore, EachFailureIsAClearMessageWithoutThePassword) {
    SHARED_SERVER(server);
    const std::string database = server->NewDatabase();
    const std::string good = server->Address(database);
    const std::string password = test::ClickHouseServer::Password;
    const int closedPort = test::FreePort();  // nothing listens there
    const std::string newer = server->NewDatabase();
    OpenClickHouseStore(server->Address(newer), true, WithPassword(password));
    server->Query("INSERT INTO " + newer + ".schema_version VALUES (" +
                  std::to_string(ClickHouseStoreVersion + 1) + ", now())");
    const struct {
        std::string name, address, password, expected;
        bool create = false;
    } cases[] = {
        {"unreachable", "clickhouse://kestrova@127.0.0.1:" + std::to_string(closedPort) + "/db",
         password, "the server does not answer"},
        {"wrong_password", good, "not-the-password", "the server refused user kestrova"},
        {"no_password", good, "", "the server refused user kestrova"},
        {"unknown_user", "clickhouse://nobody@127.0.0.1:" + std::to_string(server->ports().http) +
                             "/" + database,
         password, "the server refused user nobody"},
        {"missing_database",
         "clickhouse://kestrova@127.0.0.1:" + std::to_string(server->ports().http) + "/nosuch",
         password, "the database nosuch does not exist on the server", true},
        {"not_a_crawl_history", good, password, "No crawl history in " + good},
        {"newer_schema", server->Address(newer), password,
         "made by a newer Kestrova (store version " + std::to_string(ClickHouseStoreVersion + 1)},
        {"plain_http_elsewhere", "clickhouse://kestrova@192.0.2.7:8123/db", password,
         "plain HTTP is used only for a server on this machine"},
        {"password_in_the_address", "clickhouse://kestrova:" + password + "@127.0.0.1:1/db",
         password, "a password does not go in the address"},
        {"no_port", "clickhouse://kestrova@127.0.0.1/db", password, "no :PORT"},
        {"bad_database_name", "clickhouse://kestrova@127.0.0.1:1/a-b", password, "database name"},
        {"line_break_in_the_password", good, "pass\r\nX-Injected: 1", "the password holds a line break"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(c.address, WithPassword(c.password), c.create);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        // The store is named, as far as the address could be read.
        if (c.name != "password_in_the_address" && c.name != "no_port" &&
            c.name != "bad_database_name" && c.name != "plain_http_elsewhere") {
            EXPECT_NE(error.find(c.address.substr(c.address.find("://"))), std::string::npos)
                << c.name << ": " << error;
        }
        EXPECT_EQ(error.find(password), std::string::npos) << c.name << ": " << error;
        if (!c.password.empty()) {
            EXPECT_EQ(error.find(c.password), std::string::npos) << c.name << ": " << error;
        }
    }
    // A wrong password writes nothing.
    EXPECT_EQ(server->Query("SELECT count() FROM system.tables WHERE database = '" + database + "'"),
              "0\n");
}

// --- A server killed in an import ---

TEST(ClickHouseStore, AServerKilledInAnImportLeavesThatSourceUnimported) {
    SHARED_SERVER(server);
    TempDir dir;
    const std::string day1 = dir.Write("u_ex261201.log", DayLog("2026-12-01", 300));
    const std::string day2 = dir.Write("u_ex261202.log", DayLog("2026-12-02", 300, 1));
    const std::string store = server->Address(server->NewDatabase());
    ASSERT_EQ(Import(store, day1).at(0).outcome, Outcome::Added);
    ImportOptions options;
    options.visitWritten = [&](std::int64_t written) {
        if (written == 180) server->Kill();  // 150 of its visits are on the server by then
        return true;
    };
    std::string error;
    try {
        OpenTestStore(store, true)->Import(day2, options);
    } catch (const StoreError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("Cannot use the crawl history " + store.substr(0, 13)), std::string::npos)
        << error;
    EXPECT_NE(error.find("the server does not answer"), std::string::npos) << error;
    server->Start();
    KeepDuplicates(store);
    const StoreInfo info = OpenTestStore(store, false)->Info();
    ASSERT_EQ(info.sources.size(), 1u);
    EXPECT_EQ(info.sources[0].name, day1);
    EXPECT_EQ(info.visits, Crawled(FileSummary({day1})));
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({day1})).dump(1));
    // The next run imports it, once.
    const auto again = Import(store, day2);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome, Outcome::Added);
    EXPECT_EQ(again[0].visits, Crawled(FileSummary({day2})));
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({day1, day2})).dump(1));
    EXPECT_EQ(Import(store, day2).at(0).outcome, Outcome::Known);
}

// --- Importers at once ---

// Holds each importer at its `at`th visit until every one has come that far: all of them have
// looked the source up in the ledger, found nothing, and are writing it.
class Rendezvous {
  public:
    explicit Rendezvous(int parties) : left_(parties) {}
    bool Arrive() {
        std::unique_lock lock(mutex_);
        if (--left_ == 0) changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return left_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int left_;
};

struct ConcurrentCase {
    std::string name;
    bool sameFiles;  // both import the same logs, else one each
};

class ClickHouseImporters : public ::testing::TestWithParam<ConcurrentCase> {};

TEST_P(ClickHouseImporters, TwoImportersAtOnceCountEachVisitOnce) {
    SHARED_SERVER(server);
    TempDir dir;
    const std::vector<std::string> logs = {
        dir.Write("u_ex261201.log", DayLog("2026-12-01", 400)),
        dir.Write("u_ex261202.log", DayLog("2026-12-02", 400, 3)),
    };
    const std::string store = server->Address(server->NewDatabase());
    OpenTestStore(store, true);
    KeepDuplicates(store);
    Rendezvous rendezvous(2);
    std::vector<std::vector<SourceImport>> results(2);
    std::vector<std::string> errors(2);
    std::vector<std::thread> importers;
    for (int i = 0; i < 2; ++i)
        importers.emplace_back([&, i] {
            ImportOptions options;
            bool met = false;
            options.visitWritten = [&](std::int64_t written) {
                if (written == 120 && !met) {
                    met = true;
                    EXPECT_TRUE(rendezvous.Arrive()) << "the other importer did not come";
                }
                return true;
            };
            try {
                const auto opened = OpenTestStore(store, true);
                const std::vector<std::string> mine =
                    GetParam().sameFiles ? logs : std::vector<std::string>{logs[static_cast<std::size_t>(i)]};
                for (const std::string& log : mine)
                    for (SourceImport& result : opened->Import(log, options))
                        results[static_cast<std::size_t>(i)].push_back(std::move(result));
            } catch (const std::exception& e) {
                errors[static_cast<std::size_t>(i)] = e.what();
            }
        });
    for (std::thread& importer : importers) importer.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    for (const auto& each : results)
        for (const SourceImport& result : each)
            EXPECT_TRUE(result.outcome == Outcome::Added || result.outcome == Outcome::Known)
                << result.name;
    const StoreInfo info = OpenTestStore(store, false)->Info();
    EXPECT_EQ(info.sources.size(), 2u);
    EXPECT_EQ(info.visits, Crawled(FileSummary(logs)));
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary(logs)).dump(1));
    // The rows written twice are there twice, and count once.
    if (GetParam().sameFiles) {
        const std::string database = store.substr(store.rfind('/') + 1);
        EXPECT_GT(std::stoll(server->Query("SELECT count() FROM " + database + ".visits")), info.visits);
    }
    for (const std::string& log : logs) EXPECT_EQ(Import(store, log).at(0).outcome, Outcome::Known);
}

INSTANTIATE_TEST_SUITE_P(Files, ClickHouseImporters,
                         ::testing::Values(ConcurrentCase{"the_same_logs", true},
                                           ConcurrentCase{"a_log_each", false}),
                         testing::CaseName<ConcurrentCase>);

// Every server of a farm may start on an empty database at the same moment: each makes the
// tables if they are not there, and none fails for another having made them.
TEST(ClickHouseStore, ImportersOnAnEmptyDatabaseAtOnceMakeItsTablesOnce) {
    SHARED_SERVER(server);
    TempDir dir;
    const std::string log = dir.Write("u_ex261201.log", DayLog("2026-12-01", 100));
    const std::string database = server->NewDatabase();
    const std::string store = server->Address(database);
    std::vector<std::string> errors(6);
    std::vector<std::thread> importers;
    for (std::size_t i = 0; i < errors.size(); ++i)
        importers.emplace_back([&, i] {
            try {
                OpenTestStore(store, true)->Import(log, {});
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (std::thread& importer : importers) importer.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    EXPECT_EQ(server->Query("SELECT count() FROM system.tables WHERE database = '" + database + "'"),
              "4\n");
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({log})).dump(1));
}

// --- The command line ---

std::string WithoutSeconds(const std::string& json) {
    auto parsed = nlohmann::ordered_json::parse(json);
    parsed.erase("seconds");
    return parsed.dump(1);
}

TEST(ClickHouseCli, ImportSummaryInfoAndPruneWithThePasswordKeptOut) {
    SHARED_SERVER(server);
    TempDir dir;
    const std::string day1 = dir.Write("u_ex261201.log", DayLog("2026-12-01", 90));
    const std::string day2 = dir.Write("u_ex261202.log", DayLog("2026-12-02", 80, 4));
    const std::string adv = dir.Write("adv.log", LocalTimeLog());
    const std::string store = server->Address(server->NewDatabase());
    const std::string password = test::ClickHouseServer::Password;
    const std::string passwordFile = dir.Write("password", password + "\n");
    std::vector<std::string> env = {"KESTROVA_STORE_PASSWORD=" + password, "HOME=" + dir.path()};
    const std::vector<std::string> noPassword = {"HOME=" + dir.path()};
    std::vector<test::RunResult> runs;
    const auto run = [&](const std::vector<std::string>& args, const std::vector<std::string>* with) {
        runs.push_back(test::RunCli(args, dir.path(), with));
        return runs.back();
    };

    test::RunResult result =
        run({"import", "--store", store, "--log-tz", "+8", day1, day2, adv}, &env);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("visits added to " + store), std::string::npos) << result.out;
    result = run({"import", "--store", store, "--store-password-file", passwordFile, day1}, &noPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(day1 + ": imported before, nothing added"), std::string::npos);

    const test::RunResult fromStore =
        run({"summary", "--json", "--tz", "+8", "--store", store}, &env);
    const test::RunResult fromLogs = run({"summary", "--json", "--tz", "+8", day1, day2, adv}, &env);
    ASSERT_EQ(fromStore.exitCode, 0) << fromStore.err;
    EXPECT_EQ(WithoutSeconds(fromStore.out), WithoutSeconds(fromLogs.out));
    // A day against the day before (at the offset the local times were imported at).
    const std::vector<std::string> period = {"summary", "--json", "--tz", "+8", "--from", "2026-12-02",
                                             "--to", "2026-12-02", "--compare"};
    std::vector<std::string> storeArgs = period, logArgs = period;
    storeArgs.insert(storeArgs.end(), {"--store", store});
    logArgs.insert(logArgs.end(), {day1, day2, adv});
    // Reading files counts the files it opened; the engines' figures and changes are the same.
    const auto now = nlohmann::ordered_json::parse(run(storeArgs, &env).out);
    const auto logs = nlohmann::ordered_json::parse(run(logArgs, &env).out);
    EXPECT_EQ(now["engines"].dump(1), logs["engines"].dump(1));
    EXPECT_EQ(now["previous"]["engines"].dump(1), logs["previous"]["engines"].dump(1));
    EXPECT_EQ(now["previous"]["range"]["from"], "2026-12-01");

    result = run({"store", "info", "--json", "--store", store}, &env);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto info = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(info["sources"], 3);
    EXPECT_EQ(info["first"], "2026-11-30");
    EXPECT_EQ(info["last"], "2026-12-02");
    result = run({"store", "prune", "--before", "2026-12-02", "--store", store}, &env);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    info = nlohmann::ordered_json::parse(run({"store", "info", "--json", "--store", store}, &env).out);
    EXPECT_EQ(info["first"], "2026-12-02");
    EXPECT_EQ(info["visits"], Crawled(FileSummary({day2})) + 1);  // and day 1's undated record
    result = run({"import", "--store", store, day1}, &env);
    EXPECT_NE(result.out.find("imported before"), std::string::npos) << result.out;

    // Without the password, or with a wrong one: a clear failure.
    result = run({"summary", "--store", store}, &noPassword);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("refused user kestrova"), std::string::npos) << result.err;
    const std::string wrongFile = dir.Write("wrong", "Wrong-Secret-42\n");
    result = run({"store", "info", "--store", store, "--store-password-file", wrongFile}, &noPassword);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("refused user kestrova"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Wrong-Secret-42"), std::string::npos) << result.err;
    result = run({"store", "info", "--store", store, "--store-password-file", dir.path() + "/none"},
                 &noPassword);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("password file " + dir.path() + "/none"), std::string::npos) << result.err;
    // No output of any run holds the password.
    for (const test::RunResult& each : runs) {
        EXPECT_EQ(each.out.find(password), std::string::npos) << each.out;
        EXPECT_EQ(each.err.find(password), std::string::npos) << each.err;
    }
}

}  // namespace
}  // namespace kestrova::insight
