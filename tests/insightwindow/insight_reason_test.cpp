// The 原因 column's Chinese texts: each reason code's cell text and the facts its tooltip
// gives, and names from a log or a DNS answer shown literally, never as markup or control
// characters, in the cell, the tooltip and the CSV export's text.

#include <gtest/gtest.h>

#include <QTextDocument>
#include <memory>
#include <set>

#include "Format.h"
#include "InsightModels.h"
#include "ReasonText.h"

namespace kestrova::insight::testing {
namespace {

constexpr std::size_t Baidu = 0, Google = 1, Sogou = 2, So360 = 3, Bing = 4;

VerifyResult Result(std::size_t engine, std::string ip, std::string host, VerdictReason why) {
    VerifyResult r;
    r.engine = engine;
    r.ip = std::move(ip);
    r.host = std::move(host);
    r.why = std::move(why);
    return r;
}

struct ChineseCase {
    VerifyResult result;
    const char* cell;
    std::vector<const char*> facts;  // each in the tooltip's text
};

std::vector<ChineseCase> ChineseCases() {
    return {
        {Result(Google, "evil-value", "", {ReasonCode::NotAnAddress}), "不是 IP 地址", {"evil-value"}},
        {Result(Bing, "10.1.2.3", "", {ReasonCode::NonPublicAddress, false, "private"}),
         "非公网地址（私有）",
         {"10.1.2.3", "私有地址", "代理"}},
        {Result(Bing, "100.64.0.1", "", {ReasonCode::NonPublicAddress, false, "shared (CGNAT)"}),
         "非公网地址（运营商级 NAT 共享）",
         {"100.64.0.1"}},
        {Result(Google, "66.249.64.5", "", {ReasonCode::PublishedRange, false, "66.249.64.0/27"}),
         "在谷歌搜索公布的地址段内（66.249.64.0/27）",
         {"66.249.64.5", "66.249.64.0/27", "谷歌搜索"}},
        {Result(Sogou, "123.126.113.1", "", {ReasonCode::NoKnownSuffix}), "未配置搜狗搜索的主机名后缀",
         {"搜狗搜索"}},
        {Result(Baidu, "220.181.108.14", "", {ReasonCode::ReverseNoAnswer, false, "timed out"}),
         "反向解析无应答",
         {"220.181.108.14", "PTR", "超时"}},
        {Result(Baidu, "185.220.101.33", "", {ReasonCode::NoReverseName, false, "NXDOMAIN"}),
         "反向解析无此名称",
         {"185.220.101.33", "NXDOMAIN"}},
        {Result(So360, "182.118.20.13", "", {ReasonCode::NoReverseName, true, "empty answer"}),
         "反向解析无此名称；360搜索未公布验证方法",
         {"应答为空", "360搜索未公布验证", "不判为冒充"}},
        {Result(Baidu, "1.2.3.4", "", {ReasonCode::ReverseNotHostNames}), "反向解析结果不是主机名",
         {"1.2.3.4"}},
        {Result(Google, "", "", {ReasonCode::NoAddress}), "没有客户端地址", {"客户端地址"}},
        {Result(RowById("bytespider"), "110.249.201.9", "", {ReasonCode::NoMethod}),
         "头条搜索未公布验证方法",
         {"头条搜索", "不判为冒充"}},
        {Result(RowById("gptbot"), "20.171.206.9", "", {ReasonCode::RangesNotLoaded}),
         "地址段未加载",
         {"GPTBot", "未加载"}},
        {Result(RowById("gptbot"), "52.230.152.9", "", {ReasonCode::OutsideRanges, false, "gptbot.json"}),
         "不在GPTBot公布的地址段内",
         {"52.230.152.9", "gptbot.json"}},
        {Result(Baidu, "180.76.15.14", "", {ReasonCode::NoReverseNameReverseOnly, false, "NXDOMAIN"}),
         "反向解析无此名称（百度搜索不保证有）",
         {"180.76.15.14", "NXDOMAIN", "不保证"}},
        {Result(Baidu, "180.76.15.14", "baiduspider-180-76-15-14.crawl.baidu.com",
                {ReasonCode::ForwardNoRecordReverseOnly, false, "NXDOMAIN"}),
         "正向解析无 A 记录（百度搜索只承诺反向解析）",
         {"baiduspider-180-76-15-14.crawl.baidu.com", "NXDOMAIN", "无法验证"}},
        {Result(Baidu, "185.220.101.33", "tor-exit.example.net",
                {ReasonCode::NotUnderSuffixes, false, {}, {"baidu.com", "baidu.jp"}}),
         "主机名不属于百度搜索（tor-exit.example.net）",
         {"tor-exit.example.net", "baidu.com、baidu.jp"}},
        {Result(Baidu, "220.181.108.75", "crawl-75.baidu.com",
                {ReasonCode::ForwardConfirmed}),
         "正反解析一致",
         {"crawl-75.baidu.com", "220.181.108.75"}},
        {Result(Google, "66.249.66.2", "crawl-x.googlebot.com",
                {ReasonCode::ForwardElsewhere, false, {}, {"66.249.66.99"}, 1}),
         "正向解析指向其他地址",
         {"crawl-x.googlebot.com", "66.249.66.99", "不是 66.249.66.2"}},
        {Result(Baidu, "::FFFF:220.181.108.77", "crawl-77.baidu.com", {ReasonCode::ForwardConfirmed}),
         "正反解析一致",
         {"::FFFF:220.181.108.77", "指回 220.181.108.77"}},
        {Result(Google, "66.249.66.3", "c.googlebot.com",
                {ReasonCode::ForwardElsewhere, false, {}, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 7}),
         "正向解析指向其他地址",
         {"10.0.0.1、10.0.0.2、10.0.0.3", "等 7 个地址"}},
        {Result(Baidu, "220.181.108.16", "crawl-16.baidu.com",
                {ReasonCode::ForwardNoAnswer, false, "server failure or refused"}),
         "正向解析无应答",
         {"crawl-16.baidu.com", "服务器故障或拒绝"}},
        {Result(Bing, "::ffff:157.55.39.3", "msnbot.search.msn.com",
                {ReasonCode::ForwardNoRecord, false, "NXDOMAIN"}),
         "正向解析无 A 记录",
         {"msnbot.search.msn.com", " A 记录", "域名不存在"}},
        {Result(Google, "2001:4860:4801:10::2", "v6.googlebot.com",
                {ReasonCode::ForwardNoRecord, false, "unusable answer: Misformatted DNS reply"}),
         "正向解析无 AAAA 记录",
         {"v6.googlebot.com", "AAAA", "Misformatted DNS reply"}},
        {Result(Sogou, "123.126.113.12", "host-12.example.net",
                {ReasonCode::NotUnderSuffixes, true, {}, {"sogou.com"}}),
         "主机名不属于搜狗搜索（host-12.example.net）；搜狗搜索未公布验证方法",
         {"host-12.example.net", "sogou.com", "搜狗搜索未公布验证"}},
    };
}

TEST(ReasonChinese, EachCodeHasItsCellTextAndItsFactsInTheTooltip) {
    std::set<ReasonCode> covered;
    for (const ChineseCase& c : ChineseCases()) {
        SCOPED_TRACE(c.result.reason());
        covered.insert(c.result.why.code);
        EXPECT_EQ(ReasonCell(c.result), QString::fromUtf8(c.cell));
        const QString detail = ReasonDetail(c.result);
        for (const char* fact : c.facts)
            EXPECT_TRUE(detail.contains(QString::fromUtf8(fact))) << fact << " in " << detail.toStdString();
        // The tooltip shows the detail as it is.
        QTextDocument shown;
        shown.setHtml(ReasonTooltip(c.result));
        EXPECT_EQ(shown.toPlainText().simplified(), detail.simplified());
    }
    EXPECT_EQ(covered.size(), ReasonCodeCount);
}

// The address table over one Baidu address whose verdict names a hostile host.
class HostileReasonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto summary = std::make_shared<Summary>();
        EngineSummary baidu;
        baidu.engine = Baidu;
        baidu.hits = 3;
        baidu.ipHits[Ip] = 3;
        summary->engines.push_back(std::move(baidu));
        data_.summary = std::move(summary);
        model_ = std::make_unique<IpModel>(data_);
        model_->ShowEngine(int(Baidu));
    }
    void AddVerdict(std::string host, std::vector<std::string> suffixes = {"baidu.com"}) {
        VerifyResult r = Result(Baidu, Ip, std::move(host),
                                {ReasonCode::NotUnderSuffixes, false, {}, std::move(suffixes)});
        r.verdict = Verdict::Fake;
        data_.verdicts.Add(r);
        model_->VerdictsChanged();
    }
    QVariant Reason(int role) const { return model_->index(0, IpModel::Reason).data(role); }

    static constexpr const char* Ip = "185.220.101.33";
    InsightData data_;
    std::unique_ptr<IpModel> model_;
};

TEST_F(HostileReasonTest, MarkupAndControlCharactersStayLiteralText) {
    // What no resolver lets through NormalizeHostName, should a name ever arrive some other way.
    const std::string host = "<b>x</b><img src=q>&amp;\x1b[2J\xe2\x80\xae" "evil.example";
    AddVerdict(host, {"<i>baidu.com</i>"});
    const QString cell = Reason(Qt::DisplayRole).toString();
    const QString shownHost = QStringLiteral("<b>x</b><img src=q>&amp;\\x1b[2J\\u202eevil.example");
    EXPECT_EQ(cell, QStringLiteral("主机名不属于百度搜索（%1）").arg(shownHost));
    EXPECT_EQ(Reason(ExportRole).toString(), cell);

    const QString tooltip = Reason(Qt::ToolTipRole).toString();
    EXPECT_FALSE(tooltip.contains(QStringLiteral("<b>")));
    EXPECT_FALSE(tooltip.contains(QStringLiteral("<img")));
    QTextDocument shown;
    shown.setHtml(tooltip);
    const QString text = shown.toPlainText();
    EXPECT_TRUE(text.contains(shownHost)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<i>baidu.com</i>"))) << text.toStdString();
    for (const QChar c : text) EXPECT_TRUE(c.unicode() >= 0x20 || c == QLatin1Char('\n')) << int(c.unicode());
}

TEST_F(HostileReasonTest, NoVerdictNoReasonNorTooltip) {
    EXPECT_FALSE(Reason(Qt::DisplayRole).isValid());
    EXPECT_FALSE(Reason(Qt::ToolTipRole).isValid());
    AddVerdict("tor-exit.example.net");
    EXPECT_EQ(Reason(Qt::DisplayRole).toString(), QStringLiteral("主机名不属于百度搜索（tor-exit.example.net）"));
    EXPECT_TRUE(Reason(Qt::ToolTipRole).toString().contains(QStringLiteral("tor-exit.example.net")));
}

}  // namespace
}  // namespace kestrova::insight::testing
