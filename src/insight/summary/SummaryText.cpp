// A summary as a text table (see SummaryReport.h): an overview of all engines, then for each
// engine with hits its status classes, time-taken, hits by day and hour, top URLs, status codes,
// directories and the share of hits with a query string.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "DayHour.h"
#include "SummaryReport.h"
#include "TextColumns.h"

namespace kestrova::insight {

namespace {

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// Directories in text, the first `shown` of them on one line.
void AppendDirectories(std::string& out, const char* label, const std::vector<DirectoryStat>& directories) {
    constexpr std::size_t shown = 8;
    Append(out, "  %-13s", label);
    for (std::size_t i = 0; i < directories.size() && i < shown; ++i) {
        out += ' ';
        out += directories[i].path;
        Append(out, " %lld", static_cast<long long>(directories[i].hits));
        if (directories[i].errors > 0)
            Append(out, " (%lld %s)", static_cast<long long>(directories[i].errors),
                   directories[i].errors == 1 ? "error" : "errors");
    }
    if (directories.size() > shown) Append(out, " and %zu more", directories.size() - shown);
    out += '\n';
}

}  // namespace

std::string SummaryToText(const Summary& summary) {
    std::string out;
    Append(out, "Crawler visits: %lld %s, %lld records, %lld malformed, %.2f s\n",
           static_cast<long long>(summary.files), summary.files == 1 ? "file" : "files",
           static_cast<long long>(summary.lines), static_cast<long long>(summary.malformed), summary.seconds);
    for (const NotALog& input : summary.notLogs) {
        out += "Does not look like an IIS log: ";
        out += input.name.empty() ? std::string_view("(text)") : std::string_view(input.name);
        Append(out, " (%lld of %lld lines are directives or records of their #Fields)\n",
               static_cast<long long>(input.logLines), static_cast<long long>(input.lines));
    }
    if (summary.range) {
        Append(out, "Dates %s to %s: %lld crawler records outside left out",
               FormatDay(summary.range->first).c_str(), FormatDay(summary.range->last).c_str(),
               static_cast<long long>(summary.outsideRange));
        if (!summary.notOpened.empty())
            Append(out, ", %zu %s not read (named for other dates)", summary.notOpened.size(),
                   summary.notOpened.size() == 1 ? "file" : "files");
        out += '\n';
    }
    if (summary.localTimeHits > 0)
        Append(out, "%lld hits logged in local time (date-local, time-local): not shifted by --tz\n",
               static_cast<long long>(summary.localTimeHits));
    out += '\n';
    Append(out, "%-19s%-20s%-9s%-18s%12s%10s%18s\n", "Id", "Engine", "Category", "Token", "Hits",
           "IPs", "Mobile/PC");
    for (const EngineSummary& engine : summary.engines) {
        const CatalogueRow& row = Catalogue()[engine.engine];
        AppendPadded(out, row.id, 19);
        AppendPadded(out, row.name, 20);
        AppendPadded(out, CategoryName(row.category), 9);
        AppendPadded(out, row.tokens[0].empty() ? std::string_view("-") : row.tokens[0], 18);
        Append(out, "%12lld%10zu", static_cast<long long>(engine.hits), engine.DistinctAddresses());
        if (engine.devices)
            Append(out, "%18s", (std::to_string(engine.devices->mobile) + "/" +
                                 std::to_string(engine.devices->pc)).c_str());
        out += '\n';
    }
    if (!summary.sites.empty() || summary.site) {
        out += "\nSites";
        if (summary.site)
            Append(out, " (only %s counted below; %lld crawler records of other sites left out)",
                   summary.site->c_str(), static_cast<long long>(summary.otherSites));
        Append(out, ":\n%-38s%12s%10s\n", "  Site", "Hits", "IPs");
        for (const SiteStat& site : summary.sites) {
            out += "  ";
            AppendPadded(out, site.site, 36);
            Append(out, "%12lld%10zu\n", static_cast<long long>(site.hits), site.ips);
        }
    }
    if (!summary.otherBots.empty()) {
        Append(out, "\nOther crawlers (%s):\n%-38s%12s%10s\n", std::string(RowName(OtherRow)).c_str(),
               "  Name", "Hits", "IPs");
        for (const OtherBot& bot : summary.otherBots) {
            out += "  ";
            AppendPadded(out, bot.name, 36);
            Append(out, "%12lld%10zu\n", static_cast<long long>(bot.hits), bot.ips);
        }
    }

    for (const EngineSummary& engine : summary.engines) {
        if (engine.hits == 0) continue;
        const CatalogueRow& row = Catalogue()[engine.engine];
        Append(out, "\n%.*s (%.*s): %lld hits from %zu addresses\n",
               static_cast<int>(row.name.size()), row.name.data(),
               static_cast<int>(row.id.size()), row.id.data(),
               static_cast<long long>(engine.hits), engine.DistinctAddresses());
        out += "  Status:      ";
        if (const auto& s = engine.status) {
            Append(out, "1xx %lld  2xx %lld  3xx %lld  4xx %lld  5xx %lld  other %lld",
                   static_cast<long long>(s->c1xx), static_cast<long long>(s->c2xx),
                   static_cast<long long>(s->c3xx), static_cast<long long>(s->c4xx),
                   static_cast<long long>(s->c5xx), static_cast<long long>(s->other));
            if (s->notLogged > 0)
                Append(out, "  not logged %lld", static_cast<long long>(s->notLogged));
            out += "\n";
        } else {
            out += "not logged\n";
        }
        out += "  Time taken:  ";
        if (const auto& t = engine.timeTaken) {
            if (t->count > 0)
                Append(out, "mean %.1f ms, p95 %.0f ms (%lld values)\n", t->mean, t->p95,
                       static_cast<long long>(t->count));
            else
                out += "not logged (no values)\n";
        } else {
            out += "not logged\n";
        }
        out += "  By day:     ";
        for (const auto& [day, hits] : engine.byDay)
            Append(out, " %s %lld", day.c_str(), static_cast<long long>(hits));
        if (engine.undated > 0)
            Append(out, " undated %lld", static_cast<long long>(engine.undated));
        out += "\n  By hour:    ";
        for (std::size_t hour = 0; hour < engine.byHour.size(); ++hour) {
            if (hour > 0 && hour % 8 == 0) out += "\n              ";
            Append(out, "  %02zu:%7lld", hour, static_cast<long long>(engine.byHour[hour]));
        }
        out += "\n  Top URLs:       hits  errors  url\n";
        for (const UrlStat& url : engine.topUrls) {
            Append(out, "               %8lld %7lld  ", static_cast<long long>(url.hits),
                   static_cast<long long>(url.errors));
            out += url.url.empty() ? std::string_view("-") : std::string_view(url.url);
            out += '\n';
        }
        // Where the crawl goes: every code on one line, the pages of the error codes under it.
        if (engine.statusCodes) {
            out += "  Codes:       ";
            for (const StatusCodeStat& code : *engine.statusCodes) {
                if (code.code == StatusCodeOther)
                    out += " other";
                else
                    Append(out, " %lld", static_cast<long long>(code.code));
                Append(out, " %lld", static_cast<long long>(code.hits));
            }
            out += '\n';
            constexpr std::size_t pagesShown = 3;
            for (const StatusCodeStat& code : *engine.statusCodes) {
                if (code.code < 400 || code.topUrls.empty()) continue;
                Append(out, "    %lld:", static_cast<long long>(code.code));
                for (std::size_t i = 0; i < code.topUrls.size() && i < pagesShown; ++i) {
                    out += ' ';
                    out += code.topUrls[i].url.empty() ? std::string_view("-")
                                                       : std::string_view(code.topUrls[i].url);
                    Append(out, " %lld", static_cast<long long>(code.topUrls[i].hits));
                }
                out += '\n';
            }
        }
        AppendDirectories(out, "Directories:", engine.directories);
        AppendDirectories(out, "Two levels:", engine.directories2);
        Append(out, "  With query:   %.1f%% of hits\n",
               100.0 * static_cast<double>(engine.queryHits) / static_cast<double>(engine.hits));
    }
    return out;
}

}  // namespace kestrova::insight
