// Fuzz target: the #Fields-driven record reader and the crawler summary on arbitrary bytes.
//
// Input: a control byte, then the bytes of a log. The control byte picks a header block put in
// front of the bytes (none, or #Software/#Version/#Date and a #Fields line of one of several
// field sets), the client-address field and the time-zone offset. The text is summarised
// through AddText from a buffer that ends in front of an inaccessible page, and compared with a
// plain walk over the same text: records read, malformed records, hits per engine and whether
// the text looks like a log must be what the walk gives; every field cut from a record must be
// what a plain reading of its quotes gives, and lie inside that record's bytes unless it holds a
// doubled quote; and
// inside each engine the counts add up (addresses, days, hours, status classes to the hits, the
// status codes of each class to that class, directories to the hits with a URL).
// The raw bytes are also given to AddBytes, which decodes them as a file would be: its counts
// must equal AddText's over the text DecodeText gives.

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "Catalogue.h"
#include "CrawlerMatch.h"
#include "FieldLayout.h"
#include "FuzzSupport.h"
#include "LogLines.h"
#include "RecordReader.h"
#include "RunTimeError.h"
#include "Summary.h"

namespace {

using namespace kestrova;
using namespace kestrova::insight;
using fuzz::Shown;

constexpr std::string_view HeaderBlocks[] = {
    "",
    "",
    "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
    "#Date: 2026-12-01 00:00:00\r\n#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query "
    "s-port cs-username c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status "
    "time-taken\r\n",
    "#Fields: date time c-ip cs(User-Agent)\n",
    "#Fields: cs(User-Agent) sc-status time-taken cs-uri-stem X-Forwarded-For c-ip date time\n",
    "#Fields: time date cs-uri-stem\n",
    "#Fields:\n",
    "\xEF\xBB\xBF#Fields: date  time c-ip\tcs(User-Agent) sc-status\n",
};

constexpr int TzOffsets[] = {0, 480, -300, 1439};

bool IsBreak(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool FoldedContains(std::string_view text, std::string_view token) {
    if (token.size() > text.size()) return false;
    for (std::size_t i = 0; i + token.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < token.size() && Upper(text[i + k]) == Upper(token[k])) ++k;
        if (k == token.size()) return true;
    }
    return false;
}

// The first catalogue row one of whose tokens `text` holds, or -1.
int RowOfText(std::string_view text) {
    for (std::size_t row = 0; row < OtherRow; ++row)
        for (const std::string_view token : Catalogue()[row].tokens)
            if (!token.empty() && HoldsToken(text, token)) return static_cast<int>(row);
    return -1;
}

// Whether a record is looked at as a crawler's at all: a catalogue token or a crawler word.
bool IsCandidate(std::string_view line) {
    return RowOfText(line) >= 0 || FoldedContains(line, "bot") || FoldedContains(line, "spider") ||
           FoldedContains(line, "crawl");
}

// The row a user agent's hit goes to: its catalogue row, else "other" when it calls itself a
// crawler, else none (-1).
int RowOfUserAgent(std::string_view userAgent) {
    const int row = RowOfText(userAgent);
    if (row >= 0) return row;
    return OtherName(userAgent).empty() ? -1 : static_cast<int>(OtherRow);
}

struct Expected {
    std::int64_t lines = 0;
    std::int64_t malformed = 0;
    std::array<std::int64_t, CatalogueSize> hits{};
    bool notALog = false;
};

// The fields of a record read one byte at a time: single spaces separate them; a field that
// starts with a quote and has a closing quote (a quote not followed by another) followed by a
// space or the end is a quoted string, "" inside it one quote; any other field is plain.
std::vector<std::string> PlainFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    for (;;) {
        std::string value;
        bool quoted = false;
        if (i < line.size() && line[i] == '"') {
            std::size_t k = i + 1;
            std::string inner;
            for (;;) {
                if (k >= line.size()) break;
                if (line[k] != '"') {
                    inner += line[k++];
                    continue;
                }
                if (k + 1 < line.size() && line[k + 1] == '"') {
                    inner += '"';
                    k += 2;
                    continue;
                }
                if (k + 1 == line.size() || line[k + 1] == ' ') {
                    quoted = true;
                    value = inner;
                    i = k + 1;
                }
                break;
            }
        }
        if (!quoted) {
            while (i < line.size() && line[i] != ' ') value += line[i++];
        }
        fields.push_back(value);
        if (i >= line.size()) return fields;
        ++i;  // the space
    }
}

// The plain walk: lines end at CR, LF, CR LF, or a run of NULs (which makes the line malformed
// when it is a crawler's record); lines of only spaces are skipped; a crawler record whose field
// count is not its layout's is malformed.
Expected Walk(std::string_view text, const std::string& clientIpField) {
    Expected want;
    FieldLayout layout = FieldLayout::FromNames(DefaultFieldNames, clientIpField);
    std::size_t pos = 0;
    std::vector<std::string_view> fields;
    std::string unquoted;
    std::int64_t nonEmpty = 0, logLines = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !IsBreak(text[end])) ++end;
        std::string_view line = text.substr(pos, end - pos);
        bool byNul = false;
        pos = end;
        if (pos < text.size()) {
            if (text[pos] == '\0') {
                byNul = true;
                while (pos < text.size() && text[pos] == '\0') ++pos;
            } else if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
                pos += 2;
            } else {
                ++pos;
            }
        }
        if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.find_first_not_of(' ') == std::string_view::npos) continue;  // empty or spaces
        ++nonEmpty;
        if (line[0] == '#') {
            logLines += IsKnownDirective(line) ? 1 : 0;
            std::string_view names;
            if (IsFieldsDirective(line, names))
                layout = FieldLayout::FromNames(names, clientIpField);
            continue;
        }
        ++want.lines;
        // The reader's cut, checked against the plain reading: as many fields, the same values,
        // each a piece of this line unless it was unquoted into the scratch buffer.
        const std::vector<std::string> plain = PlainFields(line);
        const std::size_t max = std::max<std::size_t>(layout.count, 1);
        fields.assign(max, std::string_view{});
        const std::size_t cut = CutFields(line, fields.data(), max, unquoted);
        CHECK(cut == plain.size() && CountFields(line) == plain.size(),
              "CutFields of " + Shown(line) + " gave " + std::to_string(cut) + ", CountFields " +
                  std::to_string(CountFields(line)) + ", want " + std::to_string(plain.size()));
        for (std::size_t k = 0; k < std::min(cut, max); ++k) {
            const std::string_view field = fields[k];
            CHECK(field == plain[k], "field " + std::to_string(k) + " " + Shown(field) +
                                         " of " + Shown(line) + ", want " + Shown(plain[k]));
            const bool inLine = field.data() >= line.data() &&
                                field.data() + field.size() <= line.data() + line.size();
            const bool inScratch = field.data() >= unquoted.data() &&
                                   field.data() + field.size() <= unquoted.data() + unquoted.size();
            CHECK(inLine || (inScratch && line.find("\"\"") != std::string_view::npos),
                  "field " + std::to_string(k) + " " + Shown(field) + " is not in place in " +
                      Shown(line));
        }
        const bool ofItsBlock = !byNul && cut == layout.count;
        logLines += ofItsBlock ? 1 : 0;
        if (!IsCandidate(line)) continue;
        if (!ofItsBlock) {
            ++want.malformed;
            continue;
        }
        if (layout.userAgent == FieldLayout::Absent) continue;
        const int engine = RowOfUserAgent(fields[static_cast<std::size_t>(layout.userAgent)]);
        if (engine >= 0) ++want.hits[static_cast<std::size_t>(engine)];
    }
    // A text that does not look like a log keeps its hits but gives no records.
    if (2 * logLines < nonEmpty) {
        want.notALog = true;
        want.lines = want.malformed = 0;
    }
    return want;
}

std::string Counts(const Summary& s) {
    std::string out =
        "lines " + std::to_string(s.lines) + " malformed " + std::to_string(s.malformed) +
        (s.notLogs.empty() ? "" : " not a log") + " hits";
    for (const EngineSummary& e : s.engines) out += " " + std::to_string(e.hits);
    return out;
}

// What must hold inside any summary, whatever the input.
void CheckConsistent(const Summary& s, std::string_view text) {
    CHECK(s.engines.size() == CatalogueSize, "engines " + std::to_string(s.engines.size()));
    std::int64_t attributed = 0;
    for (const EngineSummary& e : s.engines) {
        const std::string where = "engine " + std::to_string(e.engine) + " of " + Shown(text);
        attributed += e.hits;
        std::int64_t byAddress = 0;
        for (const auto& [address, hits] : e.ipHits) {
            CHECK(hits > 0, where + ": address with no hit");
            CHECK(address.find_first_of(" ,+\r\n") == std::string::npos,
                  where + ": address " + Shown(address));
            byAddress += hits;
        }
        CHECK(byAddress == e.hits, where + ": addresses add to " + std::to_string(byAddress));
        std::int64_t byDay = 0;
        for (const auto& [day, hits] : e.byDay) byDay += hits;
        std::int64_t byDayHour = 0;
        for (const auto& [slot, hits] : e.byDayHour) byDayHour += hits;
        const std::int64_t byHour =
            std::accumulate(e.byHour.begin(), e.byHour.end(), std::int64_t{0});
        CHECK(byDay + e.undated == e.hits && byHour == byDay && byDayHour == byDay,
              where + ": days " + std::to_string(byDay) + " hours " + std::to_string(byHour) +
                  " day-hours " + std::to_string(byDayHour) + " undated " +
                  std::to_string(e.undated) + " hits " + std::to_string(e.hits));
        if (e.status) {
            const StatusClasses& c = *e.status;
            const std::int64_t classes =
                c.c1xx + c.c2xx + c.c3xx + c.c4xx + c.c5xx + c.other + c.notLogged;
            CHECK(classes == e.hits, where + ": status classes add to " + std::to_string(classes));
        }
        CHECK(e.topUrls.size() <= 20, where + ": top URLs " + std::to_string(e.topUrls.size()));
        for (std::size_t i = 0; i < e.topUrls.size(); ++i) {
            const UrlStat& url = e.topUrls[i];
            CHECK(url.hits > 0 && url.hits <= e.hits && url.errors <= url.hits,
                  where + ": url " + Shown(url.url));
            if (i > 0) CHECK(url.hits <= e.topUrls[i - 1].hits, where + ": top URLs out of order");
        }
        CHECK(e.statusCodes.has_value() == e.status.has_value(), where + ": codes without classes");
        if (e.statusCodes) {
            std::array<std::int64_t, 6> byClass{};  // 1xx..5xx, other
            std::int64_t previous = 0;
            for (const StatusCodeStat& code : *e.statusCodes) {
                const bool other = code.code == StatusCodeOther;
                CHECK(other || (code.code >= 100 && code.code <= 599 && code.code > previous),
                      where + ": code " + std::to_string(code.code) + " after " + std::to_string(previous));
                previous = other ? 1000 : code.code;
                byClass[other ? 5 : static_cast<std::size_t>(code.code / 100 - 1)] += code.hits;
                CHECK(code.hits > 0 && code.topUrls.size() <= StatusTopUrlsKept, where + ": code pages");
                std::int64_t pages = 0;
                for (std::size_t i = 0; i < code.topUrls.size(); ++i) {
                    pages += code.topUrls[i].hits;
                    CHECK(code.topUrls[i].hits > 0 && (i == 0 || code.topUrls[i].hits <= code.topUrls[i - 1].hits),
                          where + ": pages of code " + std::to_string(code.code));
                }
                CHECK(pages <= code.hits, where + ": pages of code " + std::to_string(code.code));
            }
            const StatusClasses& c = *e.status;
            CHECK(byClass == (std::array<std::int64_t, 6>{c.c1xx, c.c2xx, c.c3xx, c.c4xx, c.c5xx, c.other}),
                  where + ": codes do not add to their classes");
        }
        for (const std::vector<DirectoryStat>* directories : {&e.directories, &e.directories2}) {
            std::int64_t hits = 0;
            for (std::size_t i = 0; i < directories->size(); ++i) {
                const DirectoryStat& d = (*directories)[i];
                CHECK(!d.path.empty() && d.path[0] == '/' && d.hits > 0 && d.errors <= d.hits &&
                          (i == 0 || d.hits <= (*directories)[i - 1].hits),
                      where + ": directory " + Shown(d.path));
                hits += d.hits;
            }
            CHECK(directories->size() <= DirectoriesKept && hits <= e.hits, where + ": directories");
        }
        CHECK(e.queryHits >= 0 && e.queryHits <= e.hits, where + ": query hits");
        if (e.timeTaken) {
            CHECK(e.timeTaken->count <= e.hits, where + ": time-taken values");
            CHECK(e.timeTaken->count == 0 || e.timeTaken->p95 >= 0, where + ": p95");
        }
    }
    // A text that is no log gives no records, and may give hits.
    CHECK(!s.notLogs.empty() || attributed + s.malformed <= s.lines,
          "attributed " + std::to_string(attributed) + " of " + Counts(s));
}

Summary SummarizeText(std::string_view text, const SummaryOptions& options) {
    Summarizer summarizer(options);
    std::uint64_t last = 0;
    summarizer.AddText(text, [&](std::uint64_t done, std::uint64_t total) {
        CHECK(done >= last && done <= total && total == text.size(),
              "progress " + std::to_string(done) + " of " + std::to_string(total));
        last = done;
        return true;
    });
    return summarizer.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    SummaryOptions options;
    options.clientIpField = (control & 0x08) != 0 ? "X-Forwarded-For" : "c-ip";
    options.tzOffsetMinutes = TzOffsets[(control >> 4) & 3];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes(HeaderBlocks[control & 7]);
    bytes += body;

    // The text ends in front of an inaccessible page: any read past it crashes.
    fuzz::Guard guard;
    const TextBuffer text = guard.Fill(bytes);
    const Summary got = SummarizeText(text.view(), options);
    const Expected want = Walk(text.view(), options.clientIpField);
    bool same = got.lines == want.lines && got.malformed == want.malformed &&
                got.notLogs.size() == (want.notALog ? 1u : 0u);
    for (const EngineSummary& e : got.engines) same = same && e.hits == want.hits[e.engine];
    std::string wanted = "lines " + std::to_string(want.lines) + " malformed " +
                         std::to_string(want.malformed) + (want.notALog ? " not a log" : "") +
                         " hits";
    for (const EngineSummary& e : got.engines) wanted += " " + std::to_string(want.hits[e.engine]);
    CHECK(same, "summary of " + Shown(bytes) + "\n got " + Counts(got) + "\nwant " + wanted);
    CheckConsistent(got, text.view());

    // The raw bytes, decoded as a file would be, against the text DecodeText gives.
    TextBuffer raw(bytes.size() + 1);
    raw.append(bytes);
    std::optional<TextBuffer> decoded;
    try {
        decoded = DecodeText(std::move(raw), options.decode);
    } catch (const RunTimeError&) {
    }
    Summarizer fromBytes(options);
    bool refused = false;
    try {
        fromBytes.AddBytes(bytes);
    } catch (const RunTimeError&) {
        refused = true;
    }
    CHECK(refused == !decoded.has_value(), "AddBytes and DecodeText disagree on " + Shown(bytes) +
                                               ": refused " + std::to_string(refused));
    if (decoded) {
        const Summary viaBytes = fromBytes.Finish();
        const Summary viaText = SummarizeText(decoded->view(), options);
        bool equal = viaBytes.lines == viaText.lines && viaBytes.malformed == viaText.malformed &&
                     viaBytes.notLogs.size() == viaText.notLogs.size();
        for (std::size_t i = 0; i < CatalogueSize; ++i)
            equal = equal && viaBytes.engines[i].hits == viaText.engines[i].hits &&
                    viaBytes.engines[i].ipHits == viaText.engines[i].ipHits;
        CHECK(equal, "AddBytes of " + Shown(bytes) + " gave " + Counts(viaBytes) +
                         ", its decoded text " + Counts(viaText));
        CheckConsistent(viaBytes, decoded->view());
    }
    return 0;
}
