// The verification's options from plain settings, as the command line and the window build
// them: nothing given is the built-in behaviour; each file given is read into its engine's
// place; a server that does not read and a file that does not open or parse are refused with
// the error that names them, an empty text given included.

#include <gtest/gtest.h>

#include "DnsmasqFixture.h"
#include "Suffixes.h"
#include "VerifySettings.h"

namespace kestrova::insight {
namespace {

TEST(VerifySettingsTest, NothingGivenIsTheBuiltInBehaviour) {
    kestrova::test::TempDir dir;  // no stored ranges
    VerifySettings settings;
    settings.rangesDirectory = dir.path();
    const VerifyOptions options = VerifyOptionsFrom(settings);
    EXPECT_EQ(options.dns.server, "");
    EXPECT_TRUE(options.useCache);
    EXPECT_EQ(options.suffixes, DefaultSuffixes());
    for (const std::optional<PublishedRanges>& ranges : options.ranges) EXPECT_FALSE(ranges);
}

TEST(VerifySettingsTest, EachFileGoesToItsEngine) {
    kestrova::test::TempDir dir;
    VerifySettings settings;
    settings.dnsServer = "127.0.0.1:5353";
    settings.googleRanges = dir.Write("googlebot.json", R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"}]})");
    settings.bingRanges = dir.Write("bingbot.json",
                                    R"({"prefixes": [{"ipv4Prefix": "157.55.39.0/24"}, {"ipv6Prefix": "2620:1ec:c::/48"}]})");
    settings.suffixFile = dir.Write("suffixes.txt", "Baiduspider .crawl.example.org\n");
    settings.rangesDirectory = dir.path();
    settings.useCache = false;
    const VerifyOptions options = VerifyOptionsFrom(settings);
    EXPECT_EQ(options.dns.server, "127.0.0.1:5353");
    EXPECT_FALSE(options.useCache);
    ASSERT_TRUE(options.ranges[EngineByName("Googlebot")]);
    EXPECT_EQ(options.ranges[EngineByName("Googlebot")]->prefixes.size(), 1u);
    ASSERT_TRUE(options.ranges[EngineByName("bingbot")]);
    EXPECT_EQ(options.ranges[EngineByName("bingbot")]->prefixes.size(), 2u);
    EXPECT_FALSE(options.ranges[EngineByName("Baiduspider")]);
    EXPECT_EQ(options.suffixes[EngineByName("Baiduspider")], std::vector<std::string>{"crawl.example.org"});
    EXPECT_TRUE(options.suffixes[EngineByName("Googlebot")].empty());
}

TEST(VerifySettingsTest, WhatCannotServeIsRefusedWithItsName) {
    kestrova::test::TempDir dir;
    const std::string broken = dir.Write("bingbot.json", R"({"prefixes": 3})");
    const std::string missing = dir.path() + "/googlebot.json";
    struct Case {
        const char* name;
        VerifySettings settings;
        const char* says;  // in the error's text
    };
    const auto with = [](auto field, std::string value) {
        VerifySettings s;
        s.*field = std::move(value);
        return s;
    };
    const Case cases[] = {
        {"server not an address", with(&VerifySettings::dnsServer, "dns.example.org:53"), "dns.example.org"},
        {"empty server", with(&VerifySettings::dnsServer, ""), ""},
        {"ranges not JSON prefixes", with(&VerifySettings::bingRanges, broken), "bingbot.json"},
        {"ranges missing", with(&VerifySettings::googleRanges, missing), "googlebot.json"},
        {"empty ranges name", with(&VerifySettings::googleRanges, ""), ""},
        {"suffix file missing", with(&VerifySettings::suffixFile, dir.path() + "/none.txt"), "none.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            VerifyOptionsFrom(c.settings);
            ADD_FAILURE() << "accepted";
        } catch (const DnsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_TRUE(c.settings.dnsServer.has_value());
        } catch (const RangesFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_TRUE(c.settings.googleRanges || c.settings.bingRanges);
        } catch (const SuffixFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_TRUE(c.settings.suffixFile.has_value());
        }
    }
}

}  // namespace
}  // namespace kestrova::insight
