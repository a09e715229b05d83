// The HTTPS client and the published-ranges store against an HTTPS server of our own on
// loopback (https_server.py, a certificate made by the test): what is fetched, what is refused,
// and that a download that is not a valid ranges document leaves the stored file byte for byte.
// Then kestrova-cli ranges update/list run as a program against the same server.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"
#include "HttpClient.h"
#include "HttpsServerFixture.h"
#include "RangesJob.h"
#include "RangesStore.h"

namespace kestrova::insight {
namespace {

using nlohmann::json;
using test::HttpsServer;
using test::ReadAll;
using test::TempDir;

constexpr std::int64_t Day = 86400;
constexpr std::uint64_t TenMiB = std::uint64_t{10} << 20;

const std::string GoodRanges =
    R"({"creationTime": "2026-12-14T22:00:00.000000", "prefixes": [)"
    R"({"ipv6Prefix": "2001:4860:4801:10::/64"}, {"ipv4Prefix": "66.249.64.0/27"}]})";
const std::string OtherGoodRanges = R"({"prefixes": [{"ipv4Prefix": "157.55.39.0/24"}]})";
const std::string Notice =
    R"({"Action needed": "update the location you're fetching from to <https://example.test/x.json>"})";

// Every route the tests use, under /CASE/ID.json so that a store test can point its base
// address at one case.
json Routes() {
    json routes = {
        {"/good", {{"body", GoodRanges}}},
        {"/echo", {{"echo", true}}},
        {"/redirect-https", {{"redirect", "{base}/good"}}},
        {"/redirect-http", {{"redirect", "http://127.0.0.1:9/good"}}},
        {"/hang", {{"hang", true}}},
        {"/big-announced", {{"big", TenMiB + 1}, {"length", true}}},
        {"/big-streamed", {{"big", TenMiB + 1}, {"length", false}}},
        {"/just-ten-mib", {{"big", TenMiB}, {"length", true}}},
        {"/cut", {{"cut", GoodRanges.substr(0, 40)}, {"promise", 500}}},
    };
    const std::vector<std::pair<std::string, json>> cases = {
        {"good", {{"body", GoodRanges}}},
        {"other", {{"body", OtherGoodRanges}}},
        {"http-error", {{"status", 503}, {"body", "<html>busy</html>"}, {"type", "text/html"}}},
        {"bad-json", {{"body", R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"})"}}},
        {"notice", {{"body", Notice}}},
        {"empty", {{"body", R"({"creationTime": "x", "prefixes": []})"}}},
        {"html", {{"body", "<html>We moved</html>"}, {"type", "text/html"}}},
        {"oversize", {{"big", TenMiB + 1}, {"length", false}}},
        {"redirect-http", {{"redirect", "http://127.0.0.1:9/good/google.json"}}},
        {"cut", {{"cut", GoodRanges.substr(0, 40)}, {"promise", 500}}},
        {"hang", {{"hang", true}}},
    };
    for (const auto& [name, rule] : cases)
        for (const char* id : {"google", "bing", "gptbot"})
            routes["/" + name + "/" + id + ".json"] = rule;
    routes["/mixed/google.json"] = {{"body", GoodRanges}};
    routes["/mixed/bing.json"] = {{"body", Notice}};
    routes["/mixed/gptbot.json"] = {{"body", OtherGoodRanges}};
    return routes;
}

class Downloads : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!test::HttpsServerMissing().empty()) return;
        try {
            server_ = new HttpsServer(Routes());
        } catch (const std::exception& e) {
            startError_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // Skipped only when a tool is missing; a server that does not come up fails.
        if (!test::HttpsServerMissing().empty()) GTEST_SKIP() << test::HttpsServerMissing();
        ASSERT_NE(server_, nullptr) << "the HTTPS server did not start: " << startError_;
    }

    static HttpOptions Trusting() {
        HttpOptions options;
        options.caFile = server_->caFile();
        options.timeout = std::chrono::seconds(20);
        return options;
    }
    static std::string Url(const std::string& path) { return server_->base() + path; }

    static HttpsServer* server_;
    static std::string startError_;
};

HttpsServer* Downloads::server_ = nullptr;
std::string Downloads::startError_;

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// ---------------------------------------------------------------------------------------------
// The client

TEST_F(Downloads, ClientFetchesOverHttpsAndFollowsHttpsRedirects) {
    for (const std::string path : {"/good", "/redirect-https"}) {
        SCOPED_TRACE(path);
        const HttpResponse response = HttpFetch({"GET", Url(path), {}, {}}, Trusting());
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, GoodRanges);
        EXPECT_EQ(response.contentType, "application/json");
        EXPECT_EQ(response.effectiveUrl, Url("/good"));
    }
    // A body of exactly the cap is accepted.
    EXPECT_EQ(HttpFetch({"GET", Url("/just-ten-mib"), {}, {}}, Trusting()).body.size(), TenMiB);
    // An HTTP error status is the caller's to judge.
    EXPECT_EQ(HttpFetch({"GET", Url("/nowhere"), {}, {}}, Trusting()).status, 404);
}

TEST_F(Downloads, ClientPostsWithHeadersAndBody) {
    const HttpResponse response = HttpFetch(
        {"POST", Url("/echo"), {"X-Kestrova-Test: yes", "Content-Type: text/plain"}, "SELECT 1"},
        Trusting());
    ASSERT_EQ(response.status, 200);
    const json echoed = json::parse(response.body);
    EXPECT_EQ(echoed["method"], "POST");
    EXPECT_EQ(echoed["body"], "SELECT 1");
    EXPECT_EQ(echoed["header"], "yes");
}

TEST_F(Downloads, ClientRefusesAndFailsWithClearTexts) {
    struct Case {
        std::string name;
        std::string url;
        std::function<void(HttpOptions&)> setUp;
        HttpFailure failure;
        std::string text;
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/good";
    const std::vector<Case> cases = {
        {"redirect to plain HTTP", Url("/redirect-http"), nullptr, HttpFailure::Refused,
         "refused a redirect to a non-HTTPS address"},
        {"plain HTTP asked for", "http://127.0.0.1:" + std::to_string(server_->port()) + "/good",
         nullptr, HttpFailure::Refused, "only HTTPS addresses are used"},
        {"plain HTTP allowed but not on loopback", "http://example.test/ranges.json",
         [](HttpOptions& o) { o.allowPlainHttpOnLoopback = true; }, HttpFailure::Refused,
         "plain HTTP is used only on this machine"},
        // Allowed on loopback: the request is made (and finds nothing listening).
        {"plain HTTP on loopback, allowed", closed,
         [](HttpOptions& o) { o.allowPlainHttpOnLoopback = true; }, HttpFailure::Transport,
         "Couldn't connect"},
        {"not an address", "https://", nullptr, HttpFailure::Refused, "not a valid address"},
        {"certificate of another CA", Url("/good"),
         [](HttpOptions& o) { o.caFile = server_->otherCaFile(); }, HttpFailure::Transport,
         "SSL certificate problem"},
        {"certificate not in the system's store", Url("/good"),
         [](HttpOptions& o) { o.caFile.clear(); }, HttpFailure::Transport,
         "SSL certificate problem"},
        {"a server that never answers", Url("/hang"),
         [](HttpOptions& o) { o.timeout = std::chrono::milliseconds(300); },
         HttpFailure::TimedOut, "timed out"},
        {"over the cap, announced", Url("/big-announced"), nullptr, HttpFailure::TooLarge,
         "the answer is larger than 10 MiB"},
        {"over the cap, streamed", Url("/big-streamed"), nullptr, HttpFailure::TooLarge,
         "the answer is larger than 10 MiB"},
        {"a smaller cap", Url("/good"), [](HttpOptions& o) { o.maxBytes = 20; },
         HttpFailure::TooLarge, "larger than 20 bytes"},
        {"cut short", Url("/cut"), nullptr, HttpFailure::Transport, "partial file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOptions options = Trusting();
        if (c.setUp) c.setUp(options);
        try {
            HttpFetch({"GET", c.url, {}, {}}, options);
            ADD_FAILURE() << "no error";
        } catch (const HttpError& e) {
            EXPECT_EQ(static_cast<int>(e.failure), static_cast<int>(c.failure)) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            // Every text names what was being done.
            EXPECT_EQ(std::string(e.what()).rfind("GET " + c.url, 0), 0u) << e.what();
        }
    }
}

TEST_F(Downloads, ClientReportsProgressAndCancels) {
    std::uint64_t last = 0;
    HttpOptions options = Trusting();
    options.progress = [&](std::uint64_t received, std::uint64_t) {
        last = received;
        return true;
    };
    HttpFetch({"GET", Url("/just-ten-mib"), {}, {}}, options);
    EXPECT_EQ(last, TenMiB);

    // A cancel stops a server that never answers, long before the time-out.
    for (const bool byProgress : {false, true}) {
        SCOPED_TRACE(byProgress ? "progress returns false" : "cancelled returns true");
        int asked = 0;
        HttpOptions cancelling = Trusting();
        cancelling.timeout = std::chrono::seconds(60);
        if (byProgress)
            cancelling.progress = [&](std::uint64_t, std::uint64_t) { return ++asked < 3; };
        else
            cancelling.cancelled = [&] { return ++asked >= 3; };
        try {
            HttpFetch({"GET", Url("/hang"), {}, {}}, cancelling);
            ADD_FAILURE() << "no error";
        } catch (const HttpError& e) {
            EXPECT_EQ(static_cast<int>(e.failure), static_cast<int>(HttpFailure::Cancelled))
                << e.what();
        }
        EXPECT_EQ(asked, 3);
    }
}

// ---------------------------------------------------------------------------------------------
// The store

class RangesStoreTest : public Downloads {
  protected:
    std::string dir() const { return temp_.path() + "/kestrova/ranges"; }
    RangesStore store() const { return RangesStore(dir()); }

    RangesUpdateOptions Options(const std::string& caseName) const {
        RangesUpdateOptions options;
        options.http = Trusting();
        options.baseUrl = Url("/" + caseName);
        options.now = [] { return std::int64_t{1765800000}; };  // 2025-12-15T12:00:00Z
        return options;
    }

    TempDir temp_;
};

TEST_F(RangesStoreTest, StoresTheDocumentAsServedWithItsDate) {
    const std::vector<RangesUpdate> updates =
        UpdateRanges({{"google", "https://unused.test/google.json"}}, store(), Options("good"));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].ok) << updates[0].error;
    EXPECT_EQ(updates[0].prefixes, 2u);
    EXPECT_EQ(updates[0].url, Url("/good/google.json"));
    EXPECT_EQ(ReadAll(dir() + "/google.json"), GoodRanges);
    EXPECT_EQ(ReadAll(dir() + "/google.fetched"), "2025-12-15T12:00:00Z\n");
    // No temporary file is left beside them.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);

    const StoredRangesInfo info = store().Describe({"google", "u"}, 1765800000 + 3 * Day);
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.prefixes, 2u);
    EXPECT_TRUE(info.error.empty());
    EXPECT_EQ(info.fetched, 1765800000);
    EXPECT_EQ(info.ageDays, 3);
    EXPECT_FALSE(info.stale);
    EXPECT_EQ(store().Read("google").prefixes.size(), 2u);
}

TEST_F(RangesStoreTest, AFailedDownloadKeepsTheStoredFileByteForByte) {
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"http-error", "HTTP status 503, the server said: <html>busy</html>"},
        {"bad-json", "not JSON"},
        {"notice", "no \"prefixes\" array; the server sent: {\"Action needed\""},
        {"empty", "no prefixes"},
        {"html", "not JSON"},
        {"oversize", "larger than 10 MiB"},
        {"redirect-http", "refused a redirect to a non-HTTPS address"},
        {"cut", "partial file"},
        {"hang", "timed out"},
        {"wrong-ca", "SSL certificate problem"},
    };
    // The previous download, with bytes a rewrite would not reproduce.
    const std::string previous = "{\"prefixes\":[{\"ipv4Prefix\":\"66.249.64.0/27\"}]}\r\n\r\n";
    const std::string previousDate = "2025-11-01T00:00:00Z\n";
    std::filesystem::create_directories(dir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::FILE* f = std::fopen((dir() + "/bing.json").c_str(), "wb");
            std::fwrite(previous.data(), 1, previous.size(), f);
            std::fclose(f);
            f = std::fopen((dir() + "/bing.fetched").c_str(), "wb");
            std::fwrite(previousDate.data(), 1, previousDate.size(), f);
            std::fclose(f);
        }
        RangesUpdateOptions options = Options(c.name == "wrong-ca" ? "good" : c.name);
        if (c.name == "wrong-ca") options.http.caFile = server_->otherCaFile();
        if (c.name == "hang") options.http.timeout = std::chrono::milliseconds(300);
        const std::vector<RangesUpdate> updates =
            UpdateRanges({{"bing", "https://unused.test/bing.json"}}, store(), options);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_FALSE(updates[0].ok);
        EXPECT_FALSE(updates[0].cancelled);
        EXPECT_NE(updates[0].error.find(c.text), std::string::npos) << updates[0].error;
        EXPECT_EQ(ReadAll(dir() + "/bing.json"), previous);
        EXPECT_EQ(ReadAll(dir() + "/bing.fetched"), previousDate);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 2u) << "a temporary file was left";
    }
}

TEST_F(RangesStoreTest, EachSourceIsTriedAndReportedInOrder) {
    std::vector<std::string> events;
    RangesUpdateOptions options = Options("mixed");
    options.onSource = [&](std::size_t index, std::size_t count, const RangesSource& source) {
        events.push_back("start " + std::to_string(index) + "/" + std::to_string(count) + " " +
                         source.id);
    };
    options.onDone = [&](const RangesUpdate& update) {
        events.push_back((update.ok ? "ok " : "failed ") + update.id);
    };
    const std::vector<RangesUpdate> updates = UpdateRanges(
        {{"google", "u1"}, {"bing", "u2"}, {"gptbot", "u3"}}, store(), options);
    EXPECT_EQ(events, (std::vector<std::string>{"start 0/3 google", "ok google", "start 1/3 bing",
                                                "failed bing", "start 2/3 gptbot", "ok gptbot"}));
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(ReadAll(dir() + "/gptbot.json"), OtherGoodRanges);
    EXPECT_FALSE(std::filesystem::exists(dir() + "/bing.json"));
    EXPECT_FALSE(store().Describe({"bing", "u2"}, 0).present);
}

TEST_F(RangesStoreTest, ACancelStopsTheCurrentDownloadAndSkipsTheRest) {
    // By the cancel callback, while the first source's server never answers.
    {
        bool cancel = false;
        RangesUpdateOptions options = Options("hang");
        options.http.cancelled = [&] { return cancel; };
        options.http.progress = [&](std::uint64_t, std::uint64_t) {
            cancel = true;
            return true;
        };
        const std::vector<RangesUpdate> updates =
            UpdateRanges({{"google", "u1"}, {"bing", "u2"}}, store(), options);
        ASSERT_EQ(updates.size(), 2u);
        for (const RangesUpdate& update : updates) {
            EXPECT_FALSE(update.ok);
            EXPECT_TRUE(update.cancelled) << update.error;
        }
    }
    // By the progress callback, once: the sources after it are not fetched even though the
    // callback would let them through.
    {
        int calls = 0;
        RangesUpdateOptions options = Options("good");
        options.http.progress = [&](std::uint64_t, std::uint64_t) { return ++calls > 1; };
        const std::vector<RangesUpdate> updates =
            UpdateRanges({{"google", "u1"}, {"bing", "u2"}}, store(), options);
        ASSERT_EQ(updates.size(), 2u);
        EXPECT_TRUE(updates[0].cancelled) << updates[0].error;
        EXPECT_TRUE(updates[1].cancelled) << updates[1].error;
    }
    EXPECT_FALSE(std::filesystem::exists(dir() + "/google.json"));
    EXPECT_FALSE(std::filesystem::exists(dir() + "/bing.json"));
}

// Polls `done` every 10 ms, for at most a minute.
template <typename F>
bool WaitFor(F done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(RangesStoreTest, AJobRunsTheUpdateOnItsOwnThread) {
    auto job = RangesJob::Start({{"google", "u1"}, {"bing", "u2"}, {"gptbot", "u3"}}, dir(),
                                Options("mixed"));
    ASSERT_TRUE(WaitFor([&] { return job->Finished(); }));
    const RangesJob::Progress progress = job->progress();
    EXPECT_EQ(progress.count, 3u);
    EXPECT_EQ(progress.index, 2u);
    EXPECT_EQ(progress.id, "gptbot");
    EXPECT_EQ(progress.received, OtherGoodRanges.size());
    const std::vector<RangesUpdate> results = job->Results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_FALSE(results[1].ok);
    EXPECT_NE(results[1].error.find("Action needed"), std::string::npos);
    EXPECT_TRUE(results[2].ok);
    EXPECT_EQ(ReadAll(dir() + "/google.json"), GoodRanges);
}

TEST_F(RangesStoreTest, AJobStopsOnCancelAndWhenDestroyed) {
    auto job = RangesJob::Start({{"google", "u1"}, {"bing", "u2"}}, dir(), Options("hang"));
    ASSERT_TRUE(WaitFor([&] { return job->progress().id == "google"; }));
    job->Cancel();
    ASSERT_TRUE(WaitFor([&] { return job->Finished(); }));
    const std::vector<RangesUpdate> results = job->Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].cancelled) << results[0].error;
    EXPECT_TRUE(results[1].cancelled) << results[1].error;
    // Destroyed while its server keeps silent: the destructor cancels and joins.
    job = RangesJob::Start({{"google", "u1"}}, dir(), Options("hang"));
    ASSERT_TRUE(WaitFor([&] { return job->progress().id == "google"; }));
    job.reset();
    EXPECT_FALSE(std::filesystem::exists(dir() + "/google.json"));
}

TEST_F(RangesStoreTest, DescribesMissingStaleAndBrokenFiles) {
    const std::int64_t fetched = 1765800000;
    RangesStore ranges = store();
    EXPECT_FALSE(ranges.Describe({"google", "u"}, fetched).present);
    ranges.Store({"google", "u"}, GoodRanges, fetched);
    struct Case {
        int days;
        bool stale;
    };
    for (const Case& c : {Case{0, false}, Case{30, false}, Case{31, true}, Case{400, true}}) {
        SCOPED_TRACE(c.days);
        const StoredRangesInfo info = ranges.Describe({"google", "u"}, fetched + c.days * Day + 60);
        EXPECT_EQ(info.stale, c.stale);
        EXPECT_EQ(info.ageDays, c.days);
    }
    // Without its date file, the file's own time dates it.
    std::filesystem::remove(ranges.FetchedPath("google"));
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    StoredRangesInfo info = ranges.Describe({"google", "u"}, now);
    EXPECT_LE(std::llabs(info.fetched - now), 120);
    EXPECT_FALSE(info.stale);
    // A file changed by hand that no longer reads is named, not counted.
    {
        std::FILE* f = std::fopen(ranges.FilePath("google").c_str(), "wb");
        std::fputs("{\"prefixes\": []}", f);
        std::fclose(f);
    }
    info = ranges.Describe({"google", "u"}, now);
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.prefixes, 0u);
    EXPECT_NE(info.error.find("no prefixes"), std::string::npos) << info.error;
}

TEST(RangesDates, IsoUtcRoundTripsAndRefusesOtherShapes) {
    std::int64_t seconds = 0;
    ASSERT_TRUE(ParseIsoUtc("2026-03-31T23:59:59Z", seconds));
    EXPECT_EQ(IsoUtc(seconds), "2026-03-31T23:59:59Z");
    for (const char* bad : {"", "2026-03-31", "2026-03-31 23:59:59Z", "2026-13-01T00:00:00Z",
                            "2026-03-31T24:00:00Z", "2026-03-31T23:59:59+08:00", "20x6-03-31T23:59:59Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseIsoUtc(bad, seconds));
    }
}

TEST(RangesDates, DefaultDirectoryFollowsXdgDataHome) {
    const std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const bool hadXdg = std::getenv("XDG_DATA_HOME") != nullptr;
    setenv("XDG_DATA_HOME", "/data/x", 1);
    EXPECT_EQ(RangesStore::DefaultDirectory(), "/data/x/kestrova/ranges");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(RangesStore::DefaultDirectory(), "/home/u/.local/share/kestrova/ranges");
    if (hadXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(RangesSources, EachRowHasAUniqueIdAndAnHttpsAddress) {
    const std::vector<RangesSource> sources = DefaultRangesSources();
    ASSERT_FALSE(sources.empty());
    std::set<std::string> ids;
    for (const RangesSource& source : sources) {
        SCOPED_TRACE(source.id);
        EXPECT_TRUE(ids.insert(source.id).second);
        EXPECT_EQ(source.url.rfind("https://", 0), 0u);
        EXPECT_EQ(source.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"),
                  std::string::npos);
    }
    // Google's ranges moved in 2026; the old address answers with a notice and no prefixes.
    EXPECT_EQ(sources[0].url,
              "https://developers.google.com/static/crawling/ipranges/common-crawlers.json");
}

// ---------------------------------------------------------------------------------------------
// kestrova-cli ranges

class RangesCli : public Downloads {
  protected:
    std::vector<std::string> Env(const std::string& caseName) const {
        return {"XDG_DATA_HOME=" + temp_.path(), "HOME=" + temp_.path(),
                "KESTROVA_RANGES_BASE_URL=" + Url("/" + caseName),
                "KESTROVA_CA_FILE=" + server_->caFile(), "PATH=/usr/bin:/bin"};
    }
    std::string dir() const { return temp_.path() + "/kestrova/ranges"; }
    TempDir temp_;
    TempDir run_;
};

TEST_F(RangesCli, UpdateTriesEveryIdAndFailsWhenOneFails) {
    const std::vector<std::string> env = Env("mixed");
    const test::RunResult update =
        test::RunCli({"ranges", "update", "google", "bing", "gptbot"}, run_.path(), &env);
    EXPECT_EQ(update.exitCode, 1) << update.err;
    EXPECT_NE(update.out.find("google: 2 prefixes from " + Url("/mixed/google.json")),
              std::string::npos)
        << update.out;
    EXPECT_NE(update.out.find("gptbot: 1 prefix from"), std::string::npos) << update.out;
    EXPECT_NE(update.err.find("kestrova-cli: ranges: bing: ranges file " +
                              Url("/mixed/bing.json") + ": no \"prefixes\" array"),
              std::string::npos)
        << update.err;
    EXPECT_NE(update.err.find("Action needed"), std::string::npos) << update.err;
    EXPECT_NE(update.err.find("nothing stored"), std::string::npos) << update.err;
    EXPECT_EQ(ReadAll(dir() + "/google.json"), GoodRanges);

    // Bing's stored file is dated and kept when the next download fails.
    std::FILE* f = std::fopen((dir() + "/bing.json").c_str(), "wb");
    std::fputs(OtherGoodRanges.c_str(), f);
    std::fclose(f);
    f = std::fopen((dir() + "/bing.fetched").c_str(), "wb");
    std::fputs("2026-01-02T03:04:05Z\n", f);
    std::fclose(f);
    const test::RunResult again = test::RunCli({"ranges", "update", "bing"}, run_.path(), &env);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("kept the stored file of 2026-01-02"), std::string::npos) << again.err;
    EXPECT_EQ(ReadAll(dir() + "/bing.json"), OtherGoodRanges);

    const test::RunResult list = test::RunCli({"ranges", "list"}, run_.path(), &env);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::string today = IsoUtc(static_cast<std::int64_t>(std::time(nullptr))).substr(0, 10);
    auto row = [&](const std::string& id) {
        const std::size_t at = list.out.find("\n" + id + " ");
        if (at == std::string::npos) return std::string();
        return list.out.substr(at + 1, list.out.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(row("google").find(today), std::string::npos) << list.out;
    EXPECT_NE(row("google").find(" 2  ok "), std::string::npos) << list.out;
    EXPECT_NE(row("google").find(
                  "https://developers.google.com/static/crawling/ipranges/common-crawlers.json"),
              std::string::npos)
        << list.out;
    EXPECT_NE(row("bing").find("2026-01-02"), std::string::npos) << list.out;
    EXPECT_NE(row("bing").find("stale ("), std::string::npos) << list.out;
    EXPECT_NE(row("apple").find("missing"), std::string::npos) << list.out;
}

TEST_F(RangesCli, UpdateWithoutIdsFetchesEveryRow) {
    const std::vector<std::string> env = Env("good");
    const test::RunResult update = test::RunCli({"ranges", "update"}, run_.path(), &env);
    // The good case serves google, bing and gptbot only: the others answer 404.
    EXPECT_EQ(update.exitCode, 1);
    for (const RangesSource& source : DefaultRangesSources()) {
        SCOPED_TRACE(source.id);
        const bool served = source.id == "google" || source.id == "bing" || source.id == "gptbot";
        EXPECT_EQ(std::filesystem::exists(dir() + "/" + source.id + ".json"), served);
        if (!served) {
            EXPECT_NE(update.err.find("ranges: " + source.id + ": GET " + Url("/good/" + source.id) +
                                      ".json: HTTP status 404"),
                      std::string::npos)
                << update.err;
        }
    }
}

TEST_F(RangesCli, BadCommandLinesExitWithTwo) {
    const std::vector<std::string> env = Env("good");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"ranges"},
                                               {"ranges", "fetch"},
                                               {"ranges", "update", "nosuchbot"},
                                               {"ranges", "update", "--timeout", "0"},
                                               {"ranges", "list", "google"}}) {
        SCOPED_TRACE(args.back());
        const test::RunResult run = test::RunCli(args, run_.path(), &env);
        EXPECT_EQ(run.exitCode, 2) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir()));
}

}  // namespace
}  // namespace kestrova::insight
