// Chinese cell and tooltip texts of verdict reasons.

#include "ReasonText.h"

#include <QStringList>
#include <QTextDocument>
#include <string_view>

#include "Format.h"

namespace kestrova::insight {
namespace {

// A text of the library (host, address, error), shown literally.
QString Shown(std::string_view text) { return Literal(Q(text)); }

// The kinds of non-public ranges Address.cpp names ("私有" as in 私有地址).
QString KindText(std::string_view kind) {
    static constexpr std::pair<std::string_view, const char*> kinds[] = {
        {"unspecified", "未指定"},
        {"private", "私有"},
        {"shared (CGNAT)", "运营商级 NAT 共享"},
        {"loopback", "环回"},
        {"link-local", "链路本地"},
        {"IETF protocol", "IETF 协议保留"},
        {"documentation", "文档示例"},
        {"6to4 relay", "6to4 中继"},
        {"benchmarking", "基准测试"},
        {"multicast", "组播"},
        {"reserved", "保留"},
        {"unique local", "唯一本地"},
        {"site-local", "站点本地"},
        {"NAT64", "NAT64"},
        {"discard", "丢弃"},
        {"ORCHID", "ORCHID"},
        {"6to4", "6to4"},
    };
    for (const auto& [name, text] : kinds)
        if (name == kind) return QString::fromUtf8(text);
    return Shown(kind);
}

// The resolver's error texts (DnsResolver.cpp) in Chinese; others as they are.
QString DnsErrorText(std::string_view error) {
    static constexpr std::pair<std::string_view, const char*> errors[] = {
        {"NXDOMAIN", "域名不存在（NXDOMAIN）"},
        {"timed out", "超时"},
        {"server failure or refused", "服务器故障或拒绝"},
        {"empty answer", "应答为空"},
    };
    for (const auto& [name, text] : errors)
        if (name == error) return QString::fromUtf8(text);
    constexpr std::string_view unusable = "unusable answer: ";
    if (error.substr(0, unusable.size()) == unusable)
        return QStringLiteral("应答无法使用：") + Shown(error.substr(unusable.size()));
    return Shown(error);
}

// The record a forward lookup asks for the client address: A for IPv4 (mapped ones too).
QString RecordType(const VerifyResult& r) {
    return CanonicalAddress(r.ip).find(':') == std::string::npos ? QStringLiteral("A") : QStringLiteral("AAAA");
}

QString Joined(const std::vector<std::string>& names) {
    QStringList shown;
    for (const std::string& name : names) shown << Shown(name);
    return shown.join(QStringLiteral("、"));
}

QString Cell(const VerifyResult& r) {
    const VerdictReason& why = r.why;
    const QString engine = EngineName(r.engine);
    switch (why.code) {
        case ReasonCode::NotAnAddress: return QStringLiteral("不是 IP 地址");
        case ReasonCode::NonPublicAddress: return QStringLiteral("非公网地址（%1）").arg(KindText(why.detail));
        case ReasonCode::PublishedRange:
            return QStringLiteral("在%1公布的地址段内（%2）").arg(engine, Shown(why.detail));
        case ReasonCode::NoKnownSuffix: return QStringLiteral("未配置%1的主机名后缀").arg(engine);
        case ReasonCode::ReverseNoAnswer: return QStringLiteral("反向解析无应答");
        case ReasonCode::NoReverseName: return QStringLiteral("反向解析无此名称");
        case ReasonCode::ReverseNotHostNames: return QStringLiteral("反向解析结果不是主机名");
        case ReasonCode::NotUnderSuffixes:
            return QStringLiteral("主机名不属于%1（%2）").arg(engine, Shown(r.host));
        case ReasonCode::ForwardConfirmed: return QStringLiteral("正反解析一致");
        case ReasonCode::ForwardElsewhere: return QStringLiteral("正向解析指向其他地址");
        case ReasonCode::ForwardNoAnswer: return QStringLiteral("正向解析无应答");
        case ReasonCode::ForwardNoRecord: return QStringLiteral("正向解析无 %1 记录").arg(RecordType(r));
        case ReasonCode::NoAddress: return QStringLiteral("没有客户端地址");
        case ReasonCode::NoMethod: return QStringLiteral("%1未公布验证方法").arg(engine);
        case ReasonCode::RangesNotLoaded: return QStringLiteral("地址段未加载");
        case ReasonCode::OutsideRanges: return QStringLiteral("不在%1公布的地址段内").arg(engine);
        case ReasonCode::NoReverseNameReverseOnly: return QStringLiteral("反向解析无此名称（%1不保证有）").arg(engine);
        case ReasonCode::ForwardNoRecordReverseOnly:
            return QStringLiteral("正向解析无 %1 记录（%2只承诺反向解析）").arg(RecordType(r), engine);
    }
    return {};
}

QString Detail(const VerifyResult& r) {
    const VerdictReason& why = r.why;
    const QString engine = EngineName(r.engine);
    const QString ip = Shown(r.ip);
    const QString host = Shown(r.host);
    const QString address = Shown(CanonicalAddress(r.ip));
    switch (why.code) {
        case ReasonCode::NotAnAddress:
            return QStringLiteral("日志中的客户端地址“%1”不是 IPv4 或 IPv6 地址。").arg(ip);
        case ReasonCode::NonPublicAddress:
            return QStringLiteral("%1 是%2地址，不是公网地址（访问可能经过代理或负载均衡）。")
                .arg(ip, KindText(why.detail));
        case ReasonCode::PublishedRange:
            return QStringLiteral("%1 在%2公布的地址段 %3 内。").arg(ip, engine, Shown(why.detail));
        case ReasonCode::NoKnownSuffix:
            return QStringLiteral("没有%1蜘蛛的主机名后缀，无法核对反向解析的名称。").arg(engine);
        case ReasonCode::ReverseNoAnswer:
            return QStringLiteral("%1 的反向解析（PTR）没有应答：%2。").arg(ip, DnsErrorText(why.detail));
        case ReasonCode::NoReverseName:
            return QStringLiteral("%1 没有反向解析名称（PTR）：%2。").arg(ip, DnsErrorText(why.detail));
        case ReasonCode::ReverseNotHostNames:
            return QStringLiteral("%1 的反向解析名称（PTR）都不是有效的主机名。").arg(ip);
        case ReasonCode::NotUnderSuffixes:
            return QStringLiteral("反向解析名称 %1 不在%2的域名 %3 之下。").arg(host, engine, Joined(why.names));
        case ReasonCode::ForwardConfirmed:
            return QStringLiteral("%1 反向解析为 %2，%2 正向解析指回 %3。").arg(ip, host, address);
        case ReasonCode::ForwardElsewhere: {
            const QString more = why.answered > why.names.size()
                                     ? QStringLiteral(" 等 %1 个地址").arg(why.answered)
                                     : QString();
            return QStringLiteral("%1 正向解析指向 %2%3，不是 %4。")
                .arg(host, Joined(why.names), more, address);
        }
        case ReasonCode::ForwardNoAnswer:
            return QStringLiteral("%1 的正向解析（%2）没有应答：%3。")
                .arg(host, RecordType(r), DnsErrorText(why.detail));
        case ReasonCode::ForwardNoRecord:
            return QStringLiteral("%1 没有 %2 记录：%3。").arg(host, RecordType(r), DnsErrorText(why.detail));
        case ReasonCode::NoAddress: return QStringLiteral("这些记录没有记下客户端地址，无法验证。");
        case ReasonCode::NoMethod:
            return QStringLiteral("%1未公布程序可核对的验证方法，因此不判为冒充。").arg(engine);
        case ReasonCode::RangesNotLoaded:
            return QStringLiteral("%1公布的地址段文件未加载，无法按地址段判断。").arg(engine);
        case ReasonCode::OutsideRanges:
            return QStringLiteral("%1 不在%2公布的地址段内（%3）。").arg(ip, engine, Shown(why.detail));
        case ReasonCode::NoReverseNameReverseOnly:
            return QStringLiteral("%1 没有反向解析名称（PTR）：%2。%3并不保证每个蜘蛛地址都有反向解析名称。")
                .arg(ip, DnsErrorText(why.detail), engine);
        case ReasonCode::ForwardNoRecordReverseOnly:
            return QStringLiteral("%1 没有 %2 记录：%3。%4只承诺反向解析，不保证正向记录；伪造的反向解析名称看起来也一样，因此无法验证。")
                .arg(host, RecordType(r), DnsErrorText(why.detail), engine);
    }
    return {};
}

}  // namespace

QString ReasonCell(const VerifyResult& result) {
    QString text = Cell(result);
    if (result.why.noMethod) text += QStringLiteral("；%1未公布验证方法").arg(EngineName(result.engine));
    return text;
}

QString ReasonDetail(const VerifyResult& result) {
    QString text = Detail(result);
    if (result.why.noMethod)
        text += QStringLiteral("\n%1未公布验证其蜘蛛的方法，因此不判为冒充。").arg(EngineName(result.engine));
    return text;
}

QString ReasonTooltip(const VerifyResult& result) {
    return Qt::convertFromPlainText(ReasonDetail(result), Qt::WhiteSpaceNormal);
}

QString Literal(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0);
        const bool direction = (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) ||
                               u == 0x200e || u == 0x200f || u == 0x061c;
        if (control)
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else if (direction)
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

}  // namespace kestrova::insight
