// The summary and verification jobs as a window uses them: a loaded text read under the field
// layout of the header the load dropped, files with unreadable ones among them, cancellation
// and the release of the text, verdicts drained from a timer against a dnsmasq on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "DnsmasqFixture.h"
#include "SummaryJob.h"
#include "VerifyJob.h"
#include "archive_fixtures.h"
#include "summary_fixtures.h"

using namespace kestrova::insight;
using namespace kestrova::insight::testing;
using kestrova::test::Dnsmasq;
using kestrova::test::DnsmasqBinary;
using kestrova::test::TempDir;

namespace {

// Row numbers of the engines, as they appear in EngineSummary::engine and Candidate::engine. The
// expected order in CandidatesOfTest, Baidu before Google, rests on these values, so they must
// follow the engine table.
constexpr std::size_t Baidu = 0, Google = 1;

// How long a job may take before the test fails instead of hanging: far beyond what any of
// these jobs needs.
constexpr auto kDeadline = std::chrono::seconds(60);

// Polls as a window's timer would (the jobs offer nothing to wait on but their state) until
// `holds` says so, or fails at the deadline.
template <typename Condition>
::testing::AssertionResult Eventually(const Condition& holds, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure() << what << ": not within " << kDeadline.count() << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ::testing::AssertionSuccess();
}

template <typename Job>
::testing::AssertionResult Finishes(const Job& job) {
    return Eventually([&job] { return job.Finished(); }, "the job finished");
}

// Looks the engine up by its row number and not by its position in the vector. The reference
// points into the summary passed in, so with a temporary argument it is good only until the end of
// that full expression.
const EngineSummary& EngineOf(const Summary& summary, std::size_t row) {
    for (const EngineSummary& engine : summary.engines)
        if (engine.engine == row) return engine;
    // A missing row ends the test with an exception, so no caller has to check for it.
    throw std::logic_error("no such engine");
}

// c-ip after the user agent, far from where the IIS default layout has it.
constexpr std::string_view kMoved = "date time cs(User-Agent) cs-uri-stem c-ip sc-status";

TEST(Summarizer, HeaderTextGivesTheLayoutOfTheTextAfterIt) {
    const std::string text = Record(kMoved, {{"c-ip", "66.249.66.7"}}) +
                             Record(kMoved, {{"c-ip", "66.249.66.8"}, {"sc-status", "404"}});
    // A record among the dropped lines is not part of the loaded text and is not counted.
    const std::string header = Header(kMoved) + Record(kMoved, {{"c-ip", "9.9.9.9"}});

    Summarizer withHeader;
    withHeader.AddText(text, {}, header);
    const Summary summary = withHeader.Finish();
    const EngineSummary& google = EngineOf(summary, Google);
    EXPECT_EQ(summary.lines, 2);
    EXPECT_EQ(google.hits, 2);
    EXPECT_EQ(google.ipHits, (std::unordered_map<std::string, std::int64_t>{{"66.249.66.7", 1},
                                                                            {"66.249.66.8", 1}}));
    ASSERT_TRUE(google.status.has_value());
    EXPECT_EQ(google.status->c4xx, 1);

    // Without the header the same text is read with the default layout: no record has its
    // fields, so the text does not look like a log and nothing of it is counted.
    Summarizer withoutHeader;
    withoutHeader.AddText(text);
    const Summary without = withoutHeader.Finish();
    ASSERT_EQ(without.notLogs.size(), 1u);
    EXPECT_EQ(without.notLogs[0].lines, 2);
    EXPECT_EQ(without.notLogs[0].logLines, 0);
    EXPECT_EQ(EngineOf(without, Google).hits, 0);
}

TEST(Summarizer, TopUrlCountLimitsThePagesKept) {
    std::string text;
    // Thirty distinct pages, /p0 to /p29, with one hit each, so the number of pages kept depends
    // on the limit alone.
    for (int i = 0; i < 30; ++i)
        text += Record(kIis75, {{"cs-uri-stem", "/p" + std::to_string(i)}});
    // One limit at the default, one between the default and the 30 pages, and one above them: 20
    // keeps 20, 25 keeps 25, and 200 keeps the 30 there are.
    for (const std::size_t count : {std::size_t{20}, std::size_t{25}, std::size_t{200}}) {
        SummaryOptions options;
        options.topUrlCount = count;
        Summarizer summarizer(options);
        summarizer.AddText(text);
        EXPECT_EQ(EngineOf(summarizer.Finish(), Google).topUrls.size(),
                  std::min<std::size_t>(count, 30));
    }
    EXPECT_EQ(SummaryOptions{}.topUrlCount, 20u);
}

TEST(SummaryJobTest, TextJobReadsTheHeaderAndReleasesTheText) {
    auto text = std::make_shared<std::string>(Record(kMoved, {{"c-ip", "66.249.66.7"}}) +
                                              Record(kMoved, {{"c-ip", "66.249.66.7"}}));
    const std::weak_ptr<std::string> watch = text;
    const std::string_view view = *text;
    auto job = SummaryJob::ForText(std::move(text), view, Header(kMoved), {});
    ASSERT_TRUE(Finishes(*job));
    EXPECT_TRUE(watch.expired());  // the job keeps no reference once its pass is over
    EXPECT_FALSE(job->WasCancelled());
    EXPECT_TRUE(job->Errors().empty());
    const SummaryJob::Progress progress = job->progress();
    EXPECT_EQ(progress.fileCount, 1u);
    EXPECT_EQ(progress.doneBytes, view.size());
    EXPECT_EQ(progress.totalBytes, view.size());
    const Summary summary = job->TakeSummary();
    EXPECT_EQ(EngineOf(summary, Google).ipHits.at("66.249.66.7"), 2);
    EXPECT_TRUE(job->TakeSummary().engines.empty());  // taken once
}

// A text long enough that the job is still at work when Cancel() comes.
std::shared_ptr<std::string> BigText(int& records) {
    const std::string record = Record(kIis75);
    auto text = std::make_shared<std::string>();
    // 64 MiB divided by the length of one record, rounded down: a record of 256 bytes would give
    // 262144. The count goes back to the caller as the number of hits that a complete pass would
    // reach.
    records = static_cast<int>((64u << 20) / record.size());
    // Reserving the exact final size spares the loop repeated copies of a growing buffer.
    text->reserve(static_cast<std::size_t>(records) * record.size());
    for (int i = 0; i < records; ++i) *text += record;
    return text;
}

TEST(SummaryJobTest, CancelStopsThePassAndReleasesTheText) {
    int records = 0;
    auto text = BigText(records);
    const std::weak_ptr<std::string> watch = text;
    const std::string_view view = *text;
    auto job = SummaryJob::ForText(std::move(text), view, "", {});
    job->Cancel();
    ASSERT_TRUE(Finishes(*job));
    EXPECT_TRUE(job->WasCancelled());
    EXPECT_TRUE(watch.expired());
    EXPECT_LT(EngineOf(job->TakeSummary(), Google).hits, records);
}

TEST(SummaryJobTest, DestroyingARunningJobCancelsIt) {
    int records = 0;
    auto text = BigText(records);
    const std::weak_ptr<std::string> watch = text;
    const std::string_view view = *text;
    auto job = SummaryJob::ForText(std::move(text), view, "", {});
    // Nothing waits between the reset and the check, so the destructor itself must see to it that
    // the text is released before it returns.
    job.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(SummaryJobTest, FilesThatCannotBeReadAreRecordedAndTheOthersCounted) {
    TempDir dir;
    const std::string first =
        dir.Write("u_ex261201.log", Header(kIis75) + Record(kIis75) + Record(kIis75));
    const std::string missing = dir.path() + "/u_ex261202.log";
    // A UTF-8 byte-order mark followed by bytes that are not UTF-8.
    const std::string undecodable = dir.Write(
        "u_ex261203.log", "\xEF\xBB\xBF" + Header(kIis75) + "\xFF\xFE\xFD " + Record(kIis75));
    const std::string last =
        dir.Write("u_ex261204.log", Header(kMoved) + Record(kMoved, {{"c-ip", "1.1.1.1"}}));

    auto job = SummaryJob::ForFiles({first, missing, undecodable, last}, {});
    ASSERT_TRUE(Finishes(*job));
    EXPECT_FALSE(job->WasCancelled());
    const std::vector<SummaryJob::FileError> errors = job->Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].path, missing);
    EXPECT_EQ(errors[0].message, "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_EQ(errors[1].path, undecodable);
    EXPECT_EQ(errors[1].message,
              "No mapping for the Unicode character exists in the target multi-byte code page");
    const SummaryJob::Progress progress = job->progress();
    EXPECT_EQ(progress.fileCount, 4u);
    EXPECT_EQ(progress.fileIndex, 3u);
    const EngineSummary google = EngineOf(job->TakeSummary(), Google);
    EXPECT_EQ(google.hits, 3);
    EXPECT_EQ(google.ipHits.at("1.1.1.1"), 1);
}

// An archive among the files: its log members count, an encrypted one is an error named by the
// archive and the member.
TEST(SummaryJobTest, ArchiveMembersCountAndUnreadableOnesAreErrors) {
    TempDir dir;
    const std::string zip = dir.path() + "/2026-12.zip";
    WriteArchive(zip, "zip", "",
                 {{"W3SVC1/u_ex261201.log", Header(kIis75) + Record(kIis75) + Record(kIis75)},
                  {"W3SVC1/u_ex261202.log", Header(kIis75) + Record(kIis75), true},
                  {"W3SVC1/u_ex261203.log", Header(kIis75) + Record(kIis75)}});
    const std::string plain = dir.Write("u_ex261204.log", Header(kIis75) + Record(kIis75));

    auto job = SummaryJob::ForFiles({zip, plain}, {});
    ASSERT_TRUE(Finishes(*job));
    const std::vector<SummaryJob::FileError> errors = job->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, zip + ":W3SVC1/u_ex261202.log");
    EXPECT_EQ(errors[0].message,
              "Cannot read \"" + zip + ":W3SVC1/u_ex261202.log\". The member is encrypted");
    const Summary summary = job->TakeSummary();
    EXPECT_EQ(summary.files, 3);
    EXPECT_EQ(EngineOf(summary, Google).hits, 4);
}

TEST(SummaryJobTest, CancelledFileJobStopsBeforeTheNextFile) {
    TempDir dir;
    int records = 0;
    const std::string big = dir.Write("big.log", *BigText(records));
    std::vector<std::string> paths(8, big);
    auto job = SummaryJob::ForFiles(paths, {});
    job->Cancel();
    ASSERT_TRUE(Finishes(*job));
    EXPECT_TRUE(job->WasCancelled());
    EXPECT_TRUE(job->Errors().empty());
    EXPECT_LT(EngineOf(job->TakeSummary(), Google).hits, static_cast<std::int64_t>(records) * 8);
}

TEST(CandidatesOfTest, EveryAddressOfEveryEngineMostHitsFirstNoAddressAsOne) {
    Summarizer summarizer;
    std::string text = Header(kIis75);
    for (const auto& [ip, ua, n] : std::vector<std::tuple<std::string, std::string_view, int>>{
             {"66.249.66.1", kGoogleUa, 1},
             {"66.249.66.2", kGoogleUa, 3},
             {"-", kGoogleUa, 5},  // not logged: one candidate without an address
             {"220.181.108.1", kBaiduUa, 2},
             {"66.249.66.1", kBaiduUa, 1}}) {
        for (int i = 0; i < n; ++i)
            text += Record(kIis75, {{"c-ip", ip}, {"cs(User-Agent)", std::string(ua)}});
    }
    summarizer.AddText(text);
    const std::vector<Candidate> candidates = CandidatesOf(summarizer.Finish());
    std::vector<std::tuple<std::size_t, std::string, std::int64_t>> got;
    for (const Candidate& c : candidates) got.emplace_back(c.engine, c.ip, c.hits);
    const std::vector<std::tuple<std::size_t, std::string, std::int64_t>> expected = {
        {Baidu, "220.181.108.1", 2},
        {Baidu, "66.249.66.1", 1},
        {Google, "", 5},
        {Google, "66.249.66.2", 3},
        {Google, "66.249.66.1", 1}};
    EXPECT_EQ(got, expected);
}

// Verification through a job against a real DNS server on loopback.
class VerifyJobTest : public ::testing::Test {
  protected:
    // A skip raised in SetUp keeps the test body from running. The environment variable is set
    // before a test creates any job, so a cache located through it falls inside the temporary
    // directory.
    void SetUp() override {
        if (DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
        setenv("XDG_CACHE_HOME", cacheHome_.path().c_str(), 1);
    }

    // Short timeouts keep unanswered queries cheap, and with the cache off each run has to ask the
    // server. Tests change single fields of the returned copy.
    VerifyOptions Options(const Dnsmasq& server) const {
        VerifyOptions options;
        options.dns.server = server.server();
        options.dns.timeoutMs = 200;
        options.dns.tries = 2;
        options.useCache = false;
        return options;
    }

    // Everything the job delivers, drained as a window's timer would; a failure, and what was
    // drained so far, when the job does not finish by the deadline.
    static std::vector<VerifyResult> Drain(VerifyJob& job) {
        std::vector<VerifyResult> all;
        EXPECT_TRUE(Eventually(
            [&] {
                const bool finished = job.Finished();  // read before the drain: nothing is left
                for (VerifyResult& r : job.TakeNew()) all.push_back(std::move(r));
                return finished;
            },
            "the verification job finished"));
        return all;
    }

    TempDir cacheHome_;
};

using Key = std::pair<std::size_t, std::string>;
// Verdicts may arrive in another order than the synchronous run gives them, so both lists are
// matched by engine and address. emplace keeps the first of two equal keys.
std::map<Key, VerifyResult> ByKey(const std::vector<VerifyResult>& results) {
    std::map<Key, VerifyResult> out;
    for (const VerifyResult& r : results) out.emplace(Key{r.engine, r.ip}, r);
    return out;
}

TEST_F(VerifyJobTest, DrainedVerdictsEqualTheSynchronousOnes) {
    const Dnsmasq server({
        "ptr-record=75.108.181.220.in-addr.arpa,baiduspider-220-181-108-75.crawl.baidu.com",
        "address=/baiduspider-220-181-108-75.crawl.baidu.com/220.181.108.75",
        "ptr-record=2.66.249.66.in-addr.arpa,crawl-x.googlebot.com",
        "address=/crawl-x.googlebot.com/66.249.66.99",
        "ptr-record=4.108.181.220.in-addr.arpa,host-4.example.net",
        "local=/baidu.com/",
        "local=/googlebot.com/",
        "local=/example.net/",
    });
    // Six entries but five distinct pairs of engine and address, hence the Total() of 5.
    const std::vector<Candidate> candidates = {
        {Baidu, "220.181.108.75", 3},
        {Google, "66.249.66.2", 2},
        {Baidu, "220.181.108.4", 1},
        {Google, "10.0.0.1", 1},
        {Google, "not an address", 1},
        {Baidu, "220.181.108.75", 4},  // a repeat: its hits are added
    };
    const std::vector<VerifyResult> expected = Verifier(Options(server)).Verify(candidates);

    // The job's verdicts go to a cache that cannot be written: that gives a warning.
    VerifyOptions options = Options(server);
    options.useCache = true;
    // The temporary stream closes at the end of the statement, so the plain file is in place
    // before the job starts. No cache file can be created beneath it.
    std::ofstream(cacheHome_.path() + "/kestrova") << "a file where the directory should be";
    options.cacheDirectory = cacheHome_.path() + "/kestrova";
    VerifyJob job(candidates, options);
    EXPECT_EQ(job.Total(), 5u);
    const std::vector<VerifyResult> drained = Drain(job);

    EXPECT_EQ(job.Done(), 5u);
    EXPECT_FALSE(job.WasCancelled());
    EXPECT_FALSE(job.Error().has_value());
    EXPECT_GT(job.Stats().queries, 0u);
    // With equal sizes, a verdict delivered twice would mean another key is missing, which the
    // lookup in the loop catches.
    ASSERT_EQ(drained.size(), expected.size());
    const auto want = ByKey(expected), got = ByKey(drained);
    for (const auto& [key, r] : want) {
        SCOPED_TRACE(key.second);
        ASSERT_TRUE(got.count(key));
        const VerifyResult& g = got.at(key);
        EXPECT_EQ(g.verdict, r.verdict);
        EXPECT_EQ(g.host, r.host);
        EXPECT_EQ(g.reason(), r.reason());
        EXPECT_EQ(g.why, r.why);
        EXPECT_EQ(g.hits, r.hits);
    }
    EXPECT_EQ(got.at({Baidu, "220.181.108.75"}).verdict, Verdict::Verified);
    EXPECT_EQ(got.at({Google, "66.249.66.2"}).verdict, Verdict::Fake);
    // The hits of the two entries for this address are summed: 3 + 4 = 7.
    EXPECT_EQ(got.at({Baidu, "220.181.108.75"}).hits, 7);
    const std::vector<std::string> warnings = job.TakeWarnings();
    ASSERT_FALSE(warnings.empty());
    // Only the last warning is checked, so others may come before it. The failed write does not
    // count as an error of the job, as Error() is empty above.
    EXPECT_NE(warnings.back().find("cannot write"), std::string::npos) << warnings.back();
    EXPECT_TRUE(job.TakeWarnings().empty());
}

TEST_F(VerifyJobTest, CancelMidRunFinishesTheJob) {
    // Addresses whose reverse zone never answers: without Cancel the run would take seconds
    // per pair of addresses.
    std::vector<std::string> records;
    std::vector<Candidate> candidates = {{Google, "10.0.0.1", 1}};  // decided at once
    for (int i = 1; i <= 40; ++i) {
        records.push_back("server=/" + std::to_string(i) + ".66.249.66.in-addr.arpa/{dead}");
        candidates.push_back({Google, "66.249.66." + std::to_string(i), 1});
    }
    const Dnsmasq server(records);
    VerifyOptions options = Options(server);
    options.dns.timeoutMs = 2000;
    options.window = 2;
    VerifyJob job(candidates, options);
    ASSERT_TRUE(Eventually([&job] { return job.Done() > 0; }, "a first verdict"));
    job.Cancel();
    const std::vector<VerifyResult> drained = Drain(job);
    EXPECT_TRUE(job.WasCancelled());
    EXPECT_FALSE(job.Error().has_value());
    EXPECT_LT(job.Done(), job.Total());
    EXPECT_EQ(drained.size(), job.Done());
}

TEST_F(VerifyJobTest, DnsThatCannotBeSetUpGivesAnError) {
    VerifyOptions options;
    options.dns.server = "not-an-address:53";
    options.useCache = false;
    VerifyJob job({{Google, "66.249.66.1", 1}}, options);
    // The results are ignored; draining serves to wait. It returns only because a job that fails
    // in its setup still reports Finished().
    Drain(job);
    ASSERT_TRUE(job.Error().has_value());
    EXPECT_NE(job.Error()->find("not-an-address:53"), std::string::npos) << *job.Error();
    // A failed setup and a cancellation are told apart: this job has an error but was not
    // cancelled.
    EXPECT_FALSE(job.WasCancelled());
}

}  // namespace
