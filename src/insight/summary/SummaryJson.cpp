// A summary as JSON (see SummaryReport.h).
#include <cstdio>

#include "DayHour.h"
#include "SummaryReport.h"

namespace kestrova::insight {

namespace {

nlohmann::ordered_json StatusJson(const std::optional<StatusClasses>& status) {
    if (!status) return nullptr;
    return {{"1xx", status->c1xx},
            {"2xx", status->c2xx},
            {"3xx", status->c3xx},
            {"4xx", status->c4xx},
            {"5xx", status->c5xx},
            {"other", status->other},
            {"not_logged", status->notLogged}};
}

nlohmann::ordered_json TimeTakenJson(const std::optional<TimeTaken>& taken) {
    if (!taken) return nullptr;
    // No values, no mean: null, never a 0 made of nothing.
    if (taken->count == 0) return {{"mean", nullptr}, {"p95", nullptr}, {"count", 0}};
    return {{"mean", taken->mean}, {"p95", taken->p95}, {"count", taken->count}};
}

nlohmann::ordered_json StatusCodesJson(const std::optional<std::vector<StatusCodeStat>>& codes) {
    if (!codes) return nullptr;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const StatusCodeStat& code : *codes) {
        nlohmann::ordered_json urls = nlohmann::ordered_json::array();
        for (const UrlStat& url : code.topUrls) urls.push_back({{"url", url.url}, {"hits", url.hits}});
        json[code.code == StatusCodeOther ? std::string("other") : std::to_string(code.code)] = {
            {"hits", code.hits}, {"top_urls", std::move(urls)}};
    }
    return json;
}

nlohmann::ordered_json DirectoriesJson(const std::vector<DirectoryStat>& directories) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const DirectoryStat& directory : directories)
        json.push_back({{"path", directory.path}, {"hits", directory.hits}, {"errors", directory.errors}});
    return json;
}

}  // namespace

nlohmann::ordered_json SummaryToJson(const Summary& summary) {
    nlohmann::ordered_json engines = nlohmann::ordered_json::array();
    for (const EngineSummary& engine : summary.engines) {
        nlohmann::ordered_json item;
        const CatalogueRow& row = Catalogue()[engine.engine];
        item["id"] = std::string(row.id);
        item["engine"] = std::string(row.name);
        item["category"] = std::string(CategoryName(row.category));
        item["token"] = std::string(row.tokens[0]);
        nlohmann::ordered_json tokens = nlohmann::ordered_json::array();
        for (std::size_t t = 0; t < row.TokenCount(); ++t) tokens.push_back(std::string(row.tokens[t]));
        item["tokens"] = std::move(tokens);
        item["hits"] = engine.hits;
        item["ips"] = engine.DistinctAddresses();
        if (engine.devices)
            item["devices"] = {{"mobile", engine.devices->mobile}, {"pc", engine.devices->pc}};
        else
            item["devices"] = nullptr;
        item["status"] = StatusJson(engine.status);
        nlohmann::ordered_json byDay = nlohmann::ordered_json::object();
        for (const auto& [day, hits] : engine.byDay) byDay[day] = hits;
        item["by_day"] = std::move(byDay);
        nlohmann::ordered_json byHour = nlohmann::ordered_json::object();
        for (std::size_t hour = 0; hour < engine.byHour.size(); ++hour) {
            char key[4];
            std::snprintf(key, sizeof key, "%02zu", hour);
            byHour[key] = engine.byHour[hour];
        }
        item["by_hour"] = std::move(byHour);
        nlohmann::ordered_json byDayHour = nlohmann::ordered_json::object();
        for (const auto& [slot, hits] : engine.byDayHour) byDayHour[slot] = hits;
        item["by_day_hour"] = std::move(byDayHour);
        nlohmann::ordered_json top = nlohmann::ordered_json::array();
        for (const UrlStat& url : engine.topUrls)
            top.push_back({{"url", url.url}, {"hits", url.hits}, {"errors", url.errors}});
        item["top_urls"] = std::move(top);
        item["time_taken_ms"] = TimeTakenJson(engine.timeTaken);
        item["undated"] = engine.undated;
        item["status_codes"] = StatusCodesJson(engine.statusCodes);
        item["directories"] = DirectoriesJson(engine.directories);
        item["directories2"] = DirectoriesJson(engine.directories2);
        if (engine.hits > 0)
            item["query_share"] =
                static_cast<double>(engine.queryHits) / static_cast<double>(engine.hits);
        else
            item["query_share"] = nullptr;
        engines.push_back(std::move(item));
    }
    nlohmann::ordered_json json;
    json["files"] = summary.files;
    json["lines"] = summary.lines;
    json["malformed"] = summary.malformed;
    json["local_time_hits"] = summary.localTimeHits;
    if (summary.range)
        json["range"] = {{"from", FormatDay(summary.range->first)}, {"to", FormatDay(summary.range->last)}};
    else
        json["range"] = nullptr;
    json["outside_range"] = summary.outsideRange;
    json["not_opened"] = summary.notOpened;
    nlohmann::ordered_json notLogs = nlohmann::ordered_json::array();
    for (const NotALog& input : summary.notLogs)
        notLogs.push_back({{"file", input.name}, {"lines", input.lines}, {"log_lines", input.logLines}});
    json["not_logs"] = std::move(notLogs);
    json["seconds"] = summary.seconds;
    json["engines"] = std::move(engines);
    nlohmann::ordered_json others = nlohmann::ordered_json::array();
    for (const OtherBot& bot : summary.otherBots)
        others.push_back({{"name", bot.name}, {"hits", bot.hits}, {"ips", bot.ips}});
    json["other_bots"] = std::move(others);
    json["site"] = summary.site ? nlohmann::ordered_json(*summary.site) : nlohmann::ordered_json(nullptr);
    json["other_sites"] = summary.otherSites;
    nlohmann::ordered_json sites = nlohmann::ordered_json::array();
    for (const SiteStat& site : summary.sites) {
        nlohmann::ordered_json byEngine = nlohmann::ordered_json::object();
        for (std::size_t row = 0; row < CatalogueSize; ++row)
            if (site.engineHits[row] > 0) byEngine[std::string(Catalogue()[row].id)] = site.engineHits[row];
        sites.push_back({{"site", site.site}, {"hits", site.hits}, {"ips", site.ips},
                         {"engines", std::move(byEngine)}});
    }
    json["sites"] = std::move(sites);
    return json;
}

}  // namespace kestrova::insight
