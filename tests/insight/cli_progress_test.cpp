// kestrova-cli summary --progress: a line per file on stderr (not a terminal there), in the
// order the files are read, ending at 100 %, while stdout holds the same summary as without it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "DnsmasqFixture.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;

TEST(CliSummaryProgress, OneLinePerFileOnStderrAndTheSameSummary) {
    test::TempDir dir;
    std::vector<std::string> files;
    for (int day = 1; day <= 3; ++day)
        files.push_back(dir.Write("u_ex26120" + std::to_string(day) + ".log",
                                  Header(kIis10) + Record(kIis10, {})));
    files.push_back(dir.Write("empty.log", ""));

    std::vector<std::string> args = {"summary", "--json", "--progress"};
    args.insert(args.end(), files.begin(), files.end());
    const test::RunResult with = test::RunCli(args, dir.path());
    args.erase(args.begin() + 2);
    const test::RunResult without = test::RunCli(args, dir.path());
    ASSERT_EQ(with.exitCode, 0) << with.err;
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_TRUE(without.err.empty()) << without.err;

    nlohmann::json a = nlohmann::json::parse(with.out), b = nlohmann::json::parse(without.out);
    a.erase("seconds");
    b.erase("seconds");
    EXPECT_EQ(a, b);

    // Each file's last line says 100 %; files come in order.
    std::istringstream lines(with.err);
    std::string line;
    std::vector<std::string> finished;
    while (std::getline(lines, line))
        if (line.find(": 100% of ") != std::string::npos) finished.push_back(line);
    ASSERT_EQ(finished.size(), files.size()) << with.err;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string prefix = "[" + std::to_string(i + 1) + "/" +
                                   std::to_string(files.size()) + "] " + files[i] + ": 100% of ";
        EXPECT_EQ(finished[i].rfind(prefix, 0), 0u) << finished[i];
    }
}

}  // namespace
}  // namespace kestrova::insight
