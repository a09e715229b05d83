// The ClickHouse store on servers of this program's own: over a cluster (two servers on loopback
// as two shards, each importer writing into its own shard's database, and the summary asked of
// Distributed tables over both, the layout the README gives, equals the summary of the logs),
// and through HTTPS with the server's certificate checked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CliRun.h"
#include "DayHour.h"
#include "HttpsServerFixture.h"
#include "store_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace store_test;
using Outcome = SourceImport::Outcome;

// The cluster "farm" of the two servers, as each one's configuration holds it.
std::string FarmConfig(const test::ClickHousePorts& a, const test::ClickHousePorts& b) {
    std::string config = "  <remote_servers><farm>";
    for (const test::ClickHousePorts* ports : {&a, &b})
        config += "<shard><replica><host>127.0.0.1</host><port>" + std::to_string(ports->tcp) +
                  "</port></replica></shard>";
    return config + "</farm></remote_servers>";
}

TEST(ClickHouseCluster, TwoShardsBehindDistributedTablesGiveTheSummaryOfTheLogs) {
    if (test::ClickHouseBinary().empty())
        GTEST_SKIP() << "clickhouse-server is not installed (apt-get install clickhouse-server)";
    const auto [shardAOwner, shardBOwner] = test::WithFreePorts([] {
        const test::ClickHousePorts portsA = test::ClickHousePorts::Free();
        test::ClickHousePorts portsB = test::ClickHousePorts::Free();
        while (portsB.http == portsA.http || portsB.http == portsA.tcp || portsB.tcp == portsA.http ||
               portsB.tcp == portsA.tcp || portsB.interserver == portsA.interserver)
            portsB = test::ClickHousePorts::Free();
        const std::string farm = FarmConfig(portsA, portsB);
        auto a = std::make_unique<test::ClickHouseServer>(farm, portsA);
        auto b = std::make_unique<test::ClickHouseServer>(farm, portsB);
        return std::pair(std::move(a), std::move(b));
    });
    test::ClickHouseServer& shardA = *shardAOwner;
    test::ClickHouseServer& shardB = *shardBOwner;
    shardA.Query("CREATE DATABASE crawl");
    shardB.Query("CREATE DATABASE crawl");

    TempDir dir;
    const std::vector<std::string> logsA = {dir.Write("u_ex261201.log", DayLog("2026-12-01", 300, 0, false)),
                                            dir.Write("u_ex261203.log", DayLog("2026-12-03", 200, 2, false))};
    const std::vector<std::string> logsB = {dir.Write("u_ex261202.log", DayLog("2026-12-02", 250, 1, false))};
    // One importer per shard, at once.
    std::vector<std::string> errors(2);
    std::vector<std::thread> importers;
    const std::pair<const test::ClickHouseServer*, const std::vector<std::string>*> jobs[] = {
        {&shardA, &logsA}, {&shardB, &logsB}};
    for (std::size_t i = 0; i < 2; ++i)
        importers.emplace_back([&, i] {
            try {
                const auto store = OpenTestStore(jobs[i].first->Address("crawl"), true);
                for (const std::string& log : *jobs[i].second)
                    for (const SourceImport& result : store->Import(log, {}))
                        if (result.outcome != Outcome::Added) errors[i] += result.name + " not added; ";
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (std::thread& importer : importers) importer.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");

    // The query node: Distributed tables over the shards' tables, as the README gives them.
    shardA.Query("CREATE DATABASE farm");
    for (const char* table : {"schema_version", "sources", "visits", "verdicts"})
        shardA.Query(std::string("CREATE TABLE farm.") + table + " AS crawl." + table +
                     " ENGINE = Distributed(farm, crawl, " + table + ")");
    const std::string store = shardA.Address("farm");
    const std::vector<std::string> all = {logsA[0], logsB[0], logsA[1]};
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary(all)).dump(1));
    const auto day = [](const char* text) { return ParseDate(text); };
    EXPECT_EQ(JsonOf(StoreSummary(store, {}, day("2026-12-02"), day("2026-12-03"))).dump(1),
              JsonOf(FileSummary({logsB[0], logsA[1]})).dump(1));
    SummaryOptions east;
    east.tzOffsetMinutes = 480;
    EXPECT_EQ(JsonOf(StoreSummary(store, east)).dump(1), JsonOf(FileSummary(all, east)).dump(1));
    const StoreInfo info = OpenTestStore(store, false)->Info();
    EXPECT_EQ(info.sources.size(), 3u);
    EXPECT_EQ(info.visits, Crawled(FileSummary(all)));
    // Each shard holds its own importer's visits only.
    EXPECT_EQ(OpenTestStore(shardB.Address("crawl"), false)->Info().visits,
              Crawled(FileSummary(logsB)));
}

// clickhouses:// is HTTPS: the store works with the CA that signed the server's certificate and
// is refused, naming the store, with one that did not.
TEST(ClickHouseHttps, TheServersCertificateIsChecked) {
    if (test::ClickHouseBinary().empty())
        GTEST_SKIP() << "clickhouse-server is not installed (apt-get install clickhouse-server)";
    if (!test::HttpsServerMissing().empty()) GTEST_SKIP() << test::HttpsServerMissing();
    TempDir certificates;
    const test::TestCertificates made = test::MakeTestCertificates(certificates);
    int httpsPort = 0;
    const std::unique_ptr<test::ClickHouseServer> started = test::WithFreePorts([&] {
        httpsPort = test::FreePort();
        return std::make_unique<test::ClickHouseServer>(
            "  <https_port>" + std::to_string(httpsPort) +
            "</https_port>\n  <openSSL><server><certificateFile>" + made.certificateFile +
            "</certificateFile><privateKeyFile>" + made.keyFile +
            "</privateKeyFile><verificationMode>none</verificationMode></server></openSSL>");
    });
    test::ClickHouseServer& server = *started;
    const std::string database = server.NewDatabase();
    const std::string store =
        "clickhouses://kestrova@127.0.0.1:" + std::to_string(httpsPort) + "/" + database;
    TempDir dir;
    const std::string log = dir.Write("u_ex261201.log", DayLog("2026-12-01", 200));
    ClickHouseOptions options;
    options.password = test::ClickHouseServer::Password;
    options.caFile = made.caFile;
    ASSERT_EQ(OpenClickHouseStore(store, true, options)->Import(log, {}).at(0).outcome,
              Outcome::Added);
    EXPECT_EQ(JsonOf(OpenClickHouseStore(store, false, options)->Summarize({})).dump(1),
              JsonOf(FileSummary({log})).dump(1));
    options.caFile = made.otherCaFile;
    std::string error;
    try {
        OpenClickHouseStore(store, false, options)->Info();
    } catch (const StoreError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("Cannot use the crawl history " + store + ": the server does not answer"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;

    // kestrova-cli: the CA by --store-ca-file; without it, the system's CAs refuse the server.
    const std::vector<std::string> env = {std::string("KESTROVA_STORE_PASSWORD=") +
                                          test::ClickHouseServer::Password};
    test::RunResult run = test::RunCli(
        {"summary", "--json", "--store", store, "--store-ca-file", made.caFile}, dir.path(), &env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto fromStore = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(fromStore["engines"].dump(1), JsonOf(FileSummary({log}))["engines"].dump(1));
    run = test::RunCli({"store", "info", "--store", store}, dir.path(), &env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(store + ": the server does not answer"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kestrova::insight
