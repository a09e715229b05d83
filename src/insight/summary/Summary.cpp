// The summarizer: reads each input line by line, follows the #Fields directives, and counts
// the records of each crawler (see Summary.h). Per record it cuts fields as views of the text
// only for lines that hold a crawler token; everything kept per engine is compact: hour slots,
// status classes, per-URL and per-address counts, time-taken values as 32-bit integers.
#include "Summary.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <limits>
#include <map>

#include "FileFeed.h"
#include "IntegerMath.h"
#include "RecordReader.h"
#include "SummaryState.h"

namespace kestrova::insight {

namespace {

// The first address of a client-address field. Behind a proxy the field may hold a list,
// comma separated, with the spaces IIS writes as "+": "1.2.3.4,+5.6.7.8".
std::string_view FirstAddress(std::string_view field) {
    std::size_t start = 0;
    while (start < field.size() && (field[start] == '+' || field[start] == ' ')) ++start;
    std::size_t end = start;
    while (end < field.size() && field[end] != ',' && field[end] != '+' && field[end] != ' ') ++end;
    return field.substr(start, end - start);
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A number field as a store keeps it: none when it is no number, the largest int64 for more.
std::optional<std::int64_t> NumberOf(std::string_view text) {
    std::uint64_t value = 0;
    if (!ParseUnsigned(text, value)) return std::nullopt;
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// The folders of a cs-uri-stem that its directories are (see Summary.h): up to `folders` of
// them, "/" for none.
std::string_view DirectoryOf(std::string_view stem, int folders) {
    std::size_t end = 0;
    for (int i = 0; i < folders; ++i) {
        const std::size_t next = stem.find('/', end + 1);
        if (stem.empty() || stem[0] != '/' || next == std::string_view::npos) break;
        end = next;
    }
    return end == 0 ? std::string_view("/") : stem.substr(0, end);
}

// The keys of most hits first, ties by their bytes, at most `kept`.
template <template <typename> typename Table, typename Count, typename HitsOf>
std::vector<std::pair<std::string_view, Count>> TopEntries(const Table<Count>& counts,
                                                           std::size_t kept, HitsOf hitsOf) {
    std::vector<std::pair<std::string_view, Count>> entries;
    entries.reserve(counts.size());
    counts.ForEach([&entries](std::string_view key, const Count& count) { entries.emplace_back(key, count); });
    const auto more = [&hitsOf](const auto& a, const auto& b) {
        if (hitsOf(a.second) != hitsOf(b.second)) return hitsOf(a.second) > hitsOf(b.second);
        return a.first < b.first;  // string_view compares bytes as unsigned char
    };
    const std::size_t top = std::min(kept, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(top),
                      entries.end(), more);
    entries.resize(top);
    return entries;
}

using Page = std::pair<std::string_view, std::int64_t>;

// Most hits first, ties by the URL's bytes.
bool MorePage(const Page& a, const Page& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
}

// What one part of an engine's URLs gives its summary: the URLs of most hits of each code (at
// most StatusTopUrlsKept of each), the most-fetched URLs (at most `kept`), the directories' hits.
// The parts' pages put together give the engine's exactly: a URL is in one part only, so one of
// the top of all is among the top of its part.
struct PartPages {
    std::vector<std::vector<Page>> codeTops;  // by code index
    std::vector<std::pair<std::string_view, UrlCount>> top;
    StringCounts<UrlCount> folders, folders2;
};

void OfferPage(std::vector<Page>& top, const Page& page, std::size_t kept) {
    if (page.second <= 0) return;
    if (top.size() == kept && !MorePage(page, top.back())) return;
    top.insert(std::upper_bound(top.begin(), top.end(), page, MorePage), page);
    if (top.size() > kept) top.pop_back();
}

void AddFolder(StringCounts<UrlCount>& folders, std::string_view path, const UrlCount& count) {
    UrlCount& folder = folders[path];
    folder.hits += count.hits;
    folder.errors = folder.errors + count.errors;
}

PartPages PagesOfPart(const EngineCounts& counts, std::size_t part, std::size_t kept) {
    const StringCounts<UrlCount>& urls = counts.urls.Part(part);
    // A URL's hits under its first code are its hits less those under the others.
    struct Other {
        std::uint64_t id;
        std::size_t code;
        std::int64_t hits;
    };
    std::vector<Other> others;
    others.reserve(counts.otherCodes[part].size());
    counts.otherCodes[part].ForEach([&others](std::uint64_t key, std::int64_t hits) {
        others.push_back({key / (NoCode + 1), static_cast<std::size_t>(key % (NoCode + 1)), hits});
    });
    std::sort(others.begin(), others.end(), [](const Other& a, const Other& b) { return a.id < b.id; });

    PartPages pages;
    pages.codeTops.resize(CodeCount);
    const auto offer = [&pages](std::size_t code, std::string_view url, std::int64_t hits) {
        if (code < CodeCount) OfferPage(pages.codeTops[code], {url, hits}, StatusTopUrlsKept);
    };
    urls.ForEachEntry([&](std::size_t offset, std::string_view url, const UrlCount& count) {
        AddFolder(pages.folders, DirectoryOf(url, 1), count);
        AddFolder(pages.folders2, DirectoryOf(url, 2), count);
        if (count.firstCode == 0) return;
        const std::uint64_t id = std::uint64_t{offset} * Parts + part;
        std::int64_t first = count.hits;
        const auto from = std::lower_bound(others.begin(), others.end(), id,
                                           [](const Other& other, std::uint64_t want) { return other.id < want; });
        for (auto other = from; other != others.end() && other->id == id; ++other) {
            first -= other->hits;
            offer(other->code, url, other->hits);
        }
        offer(count.firstCode - 1, url, first);
    });
    pages.top = TopEntries(urls, kept, [](const UrlCount& c) { return c.hits; });
    return pages;
}

// The engine's status codes in code order ("other" last), each with its pages.
std::vector<StatusCodeStat> StatusCodesOf(const EngineCounts& counts, const std::vector<PartPages>& parts) {
    std::vector<StatusCodeStat> codes;
    for (std::size_t code = 0; code < CodeCount; ++code) {
        if (counts.codeHits[code] == 0) continue;
        std::vector<Page> top;
        for (const PartPages& part : parts)
            for (const Page& page : part.codeTops[code]) OfferPage(top, page, StatusTopUrlsKept);
        StatusCodeStat stat{CodeOfIndex(code), counts.codeHits[code], {}};
        const bool error = stat.code >= 400;
        for (const auto& [url, hits] : top) stat.topUrls.push_back({std::string(url), hits, error ? hits : 0});
        codes.push_back(std::move(stat));
    }
    return codes;
}

constexpr std::size_t kProgressStep = std::size_t{4} << 20;  // bytes of text between reports

}  // namespace

bool MayHoldRange(std::string_view fileName, const DateRange& range, int tzOffsetMinutes) {
    const std::optional<HourSpan> span = SpanOfLogName(FileNameOf(fileName));
    if (!span) return true;
    // In minutes of the summary's time: a name in UTC moves by the offset, one in local time
    // does not; the file may be either.
    const std::int64_t begin = span->begin * 60 + std::min(0, tzOffsetMinutes);
    const std::int64_t end = span->end * 60 + std::max(0, tzOffsetMinutes);
    return begin < (range.last + 1) * 24 * 60 && end > range.first * 24 * 60;
}


void Summarizer::State::Scan(std::string_view text, const ProgressFn& progress) {
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    std::size_t nextReport = kProgressStep;
    while (cursor.Next(line, endedByNul)) {
        if (progress && cursor.Offset() >= nextReport) {
            if (!progress(cursor.Offset(), text.size())) throw Cancelled{};
            nextReport = cursor.Offset() + kProgressStep;
        }
        line = WithoutByteOrderMark(line);
        if (line.empty()) continue;
        const auto lineNumber = static_cast<std::uint64_t>(inputTextLines++);
        inputLastWhole =
            cursor.Offset() > static_cast<std::size_t>(line.data() + line.size() - text.data());
        if (sinkLines) sinkLines = sink->Line(line);
        if (line[0] == '#') {
            ++inputNonEmpty;
            inputLogLines += IsKnownDirective(line) ? 1 : 0;
            std::string_view names;
            if (IsFieldsDirective(line, names))
                SetLayout(FieldLayout::FromNames(names, options.clientIpField));
            continue;
        }
        if (line[0] == ' ' && line.find_first_not_of(' ') == std::string_view::npos) continue;
        ++lines;
        ++inputLines;
        ++inputNonEmpty;
        inputStatusLogged |= layout.status != FieldLayout::Absent;
        inputTimeTakenLogged |= layout.timeTaken != FieldLayout::Absent;
        statusLogged |= inputStatusLogged;
        timeTakenLogged |= inputTimeTakenLogged;
        // Most records are not a crawler's: one pass over the line settles them, and a count of
        // their fields tells whether they are records of their block.
        if (!matcher.HoldsCandidate(line,
                                    static_cast<std::size_t>(text.data() + text.size() - line.data()))) {
            inputLogLines += !endedByNul && CountFields(line) == layout.count ? 1 : 0;
            continue;
        }
        // A crawler record that is not whole, or whose fields do not match their names, would
        // be read from the wrong places: it is counted as malformed and nowhere else.
        if (endedByNul) {
            ++malformed;
            ++inputMalformed;
            continue;
        }
        const std::size_t cut = CutFields(line, fields.data(), fields.size(), unquoted);
        if (cut != layout.count) {
            ++malformed;
            ++inputMalformed;
            continue;
        }
        ++inputLogLines;
        if (layout.userAgent == FieldLayout::Absent) continue;
        const std::string_view userAgent = fields[static_cast<std::size_t>(layout.userAgent)];
        const int engine = matcher.EngineOf(
            userAgent, static_cast<std::size_t>(text.data() + text.size() - userAgent.data()));
        Visit visit;
        if (engine >= 0) {
            visit.row = static_cast<std::size_t>(engine);
            const CatalogueRow& entry = Catalogue()[visit.row];
            if (entry.SplitsDevices()) {
                bool mobile = false;
                for (const std::string_view marker : entry.mobileMarkers)
                    mobile = mobile || (!marker.empty() && userAgent.find(marker) != userAgent.npos);
                visit.mobile = mobile;
            }
        } else {
            visit.row = OtherRow;
            visit.otherName = OtherName(userAgent);
            if (visit.otherName.empty()) continue;  // no crawler's, or the word in another field
        }
        ReadFields(visit);
        if (!InRange(visit)) {
            ++outsideRange;
            continue;
        }
        if (options.countVisits) Count(visit);
        if (sink) sink->Record(visit, lineNumber, inputLastWhole);
    }
    if (progress && !progress(text.size(), text.size())) throw Cancelled{};
}

void Summarizer::State::ReadFields(Visit& visit) {
    auto field = [this](int index) -> std::string_view {
        return index == FieldLayout::Absent ? std::string_view{}
                                            : FieldValue(fields[static_cast<std::size_t>(index)]);
    };
    visit.address = FirstAddress(field(layout.clientIp));
    visit.day = DateOf(field(layout.date));
    const std::optional<int> second = ParseSecondOfDay(field(layout.time));
    if (!second) visit.day.reset();
    visit.second = second.value_or(0);
    visit.localTime = layout.localTime;
    if (layout.status != FieldLayout::Absent) visit.status = NumberOf(field(layout.status)).value_or(-1);
    if (layout.uriStem != FieldLayout::Absent) visit.url = field(layout.uriStem);
    if (const std::optional<std::int64_t> ms = NumberOf(field(layout.timeTaken)))
        visit.timeTaken = static_cast<std::uint32_t>(
            std::min<std::int64_t>(*ms, std::numeric_limits<std::uint32_t>::max()));
    visit.query = field(layout.uriQuery);
    visit.site = field(layout.site);
    if (visit.site.empty()) visit.site = field(layout.host);
    if (visit.site.empty()) visit.site = inputSite;
    if (!sink) return;  // the rest is not counted, only kept
    visit.subStatus = NumberOf(field(layout.subStatus));
    visit.bytes = NumberOf(field(layout.bytes));
}

void Summarizer::State::Directives(std::string_view text) {
    LineCursor cursor(text);
    std::string_view line;
    bool endedByNul = false;
    while (cursor.Next(line, endedByNul)) {
        line = WithoutByteOrderMark(line);
        std::string_view names;
        if (!line.empty() && line[0] == '#' && IsFieldsDirective(line, names))
            SetLayout(FieldLayout::FromNames(names, options.clientIpField));
    }
}

void Summarizer::State::Count(const Visit& visit) {
    Keyed keyed;
    CountSmall(visit, keyed);
    if (router) return Route(visit, keyed);
    const std::uint32_t addressHash = StringCounts<std::int64_t>::HashOf(visit.address);
    const std::size_t addressPart = PartitionedCounts<std::int64_t>::PartOf(addressHash);
    if (keyed.site) {
        siteKey.assign(visit.site).push_back('\0');
        siteKey.append(visit.address);
        ++siteAddresses[addressPart][siteKey];
    }
    if (!keyed.kept) return;
    EngineCounts& counts = engines[keyed.row];
    ++*counts.ips.Part(addressPart).Entry(visit.address, addressHash).first;
    if (visit.url) {
        const std::uint32_t hash = StringCounts<UrlCount>::HashOf(*visit.url);
        const std::size_t part = UrlCounts::PartOf(hash);
        CountUrl(counts, part, *visit.url, hash, keyed.code, keyed.error);
    }
}

void Summarizer::State::CountSmall(const Visit& visit, Keyed& keyed) {
    const std::size_t row = std::min(visit.row, OtherRow);
    keyed.row = row;
    if (!visit.site.empty()) {
        if (!lastSiteHits || visit.site != lastSite) {
            lastSite.assign(visit.site);
            lastSiteHits = &siteEngineHits[visit.site];
        }
        ++(*lastSiteHits)[row];
        keyed.site = true;
    }
    if (options.site && visit.site != *options.site) {
        ++otherSites;
        return;
    }
    keyed.kept = true;
    EngineCounts& counts = engines[row];
    ++counts.hits;
    if (visit.mobile) ++(*visit.mobile ? counts.devices.mobile : counts.devices.pc);
    if (row == OtherRow) {
        OtherCounts& other = others[visit.otherName];
        ++other.hits;
        ++other.ips[visit.address];
    }

    if (visit.day) {
        const std::int64_t slot =
            HourSlot(*visit.day, visit.second / 60, visit.localTime ? 0 : options.tzOffsetMinutes);
        localTimeHits += visit.localTime ? 1 : 0;
        if (slot != counts.lastSlot) {
            counts.lastSlot = slot;
            counts.lastSlotCount = &counts.hourSlots[slot];
        }
        ++*counts.lastSlotCount;
    } else {
        ++counts.undated;
    }

    bool error = false;
    if (visit.status) {
        const std::int64_t status = *visit.status;
        if (status < 100 || status > 599) {
            ++counts.status.other;
        } else {
            switch (status / 100) {
                case 1:
                    ++counts.status.c1xx;
                    break;
                case 2:
                    ++counts.status.c2xx;
                    break;
                case 3:
                    ++counts.status.c3xx;
                    break;
                case 4:
                    ++counts.status.c4xx;
                    error = true;
                    break;
                default:
                    ++counts.status.c5xx;
                    error = true;
                    break;
            }
        }
    } else {
        ++counts.status.notLogged;
    }

    const std::size_t code = CodeIndex(visit.status);
    if (code != NoCode) ++counts.codeHits[code];
    keyed.code = code;
    keyed.error = error;
    counts.queryHits += visit.query.empty() ? 0 : 1;

    if (visit.timeTaken) counts.times.Add(*visit.timeTaken);
}

Summarizer::Summarizer(SummaryOptions options) : state_(new State) {
    state_->options = std::move(options);
}

Summarizer::~Summarizer() {
    // Millions of keys are freed sooner on several threads.
    if (const std::size_t threads = state_->Threads(); threads > 1) {
        RunInParallel(CatalogueSize + Parts, threads, [this](std::size_t i) noexcept {
            if (i < CatalogueSize)
                state_->engines[i] = EngineCounts{};
            else
                state_->siteAddresses[i - CatalogueSize] = StringCounts<std::int64_t>{};
        });
    }
    delete state_;
}

void Summarizer::AddFile(const std::string& path, const ProgressFn& progress) {
    State& state = *state_;
    bool started = false;
    try {
        FeedFile(
            path, state.options.decode,
            [&state, &started, &path](std::string_view text) {
                if (!started) state.StartInput(path);  // once the file is open
                started = true;
                state.Scan(text, {});
            },
            [&progress](std::uint64_t done, std::uint64_t total) {
                if (progress && !progress(done, total)) throw Cancelled{};
            });
    } catch (...) {
        state.sinkOpen = false;  // the sink drops the input it was given
        throw;
    }
    if (!started) state.StartInput(path);  // an empty file
    state.EndInput(path);
}

std::vector<ArchiveMember> Summarizer::AddSource(
    const std::string& path, const ProgressFn& progress,
    const std::function<void(const std::string&)>& onMember) {
    State& state = *state_;
    if (!state.Wanted(path)) {
        state.notOpened.push_back(path);
        return {{path, ArchiveMember::Outcome::Skipped, std::string(OutsideRangeNote), 0}};
    }
    if (!ContainerOf(path)) {
        if (onMember) onMember(path);
        AddFile(path, progress);
        return {};
    }
    ArchiveFeedCallbacks callbacks;
    if (state.options.range) callbacks.wanted = [&state](const std::string& name) { return state.Wanted(name); };
    callbacks.begin = [&](const std::string& name) {
        state.StartInput(name);
        if (onMember) onMember(name);
    };
    callbacks.scan = [&state](std::string_view text) { state.Scan(text, {}); };
    callbacks.report = [&progress](std::uint64_t done, std::uint64_t total) {
        if (progress && !progress(done, total)) throw Cancelled{};
    };
    std::vector<ArchiveMember> members;
    try {
        members = FeedArchive(path, state.options.decode, callbacks);
    } catch (...) {
        state.sinkOpen = false;
        throw;
    }
    state.EndSinkInput(false);  // the last member
    for (const ArchiveMember& member : members)
        if (member.outcome == ArchiveMember::Outcome::Skipped && member.message == OutsideRangeNote)
            state.notOpened.push_back(member.name);
    return members;
}

void Summarizer::AddBytes(std::string_view bytes, const ProgressFn& progress) {
    TextBuffer copy(bytes.size() + 1);
    copy.append(bytes);
    const TextBuffer text = DecodeText(std::move(copy), state_->options.decode);
    AddText(text.view(), progress);
}

void Summarizer::AddText(std::string_view utf8, const ProgressFn& progress) {
    AddText(utf8, progress, {});
}

void Summarizer::AddText(std::string_view utf8, const ProgressFn& progress,
                         std::string_view headerText) {
    state_->StartInput({});
    state_->Directives(headerText);
    try {
        state_->Scan(utf8, progress);
    } catch (...) {
        state_->sinkOpen = false;
        throw;
    }
    state_->EndInput({});
}

void Summarizer::AddCounted(const std::string& name, const InputCounts& counts) {
    State& state = *state_;
    ++state.files;
    state.lines += counts.lines;
    state.malformed += counts.malformed;
    state.inputLines = counts.lines;
    state.inputMalformed = counts.malformed;
    state.inputNonEmpty = counts.nonEmpty;
    state.inputLogLines = counts.logLines;
    state.statusLogged |= counts.statusLogged;
    state.timeTakenLogged |= counts.timeTakenLogged;
    if (counts.judged) state.EndInput(name);
}

void Summarizer::AddVisit(const Visit& visit) {
    state_->Count(visit);
}

void Summarizer::SetSink(RecordSink* sink) {
    state_->sink = sink;
    state_->sinkOpen = state_->sinkLines = false;
}

Summary Summarizer::Finish() {
    State& state = *state_;
    Summary summary;
    summary.files = state.files;
    summary.lines = state.lines;
    summary.malformed = state.malformed;
    summary.localTimeHits = state.localTimeHits;
    summary.notLogs = state.notLogs;
    summary.range = state.options.range;
    summary.outsideRange = state.outsideRange;
    summary.notOpened = state.notOpened;
    summary.engines.resize(CatalogueSize);
    // Each engine's figures in pieces, each a task of its own: its addresses, days and times;
    // and its pages, part by part.
    const auto addresses = [&state, &summary](std::size_t row) {
        const EngineCounts& counts = state.engines[row];
        EngineSummary& engine = summary.engines[row];
        engine.engine = row;
        engine.hits = counts.hits;
        if (Catalogue()[row].SplitsDevices()) engine.devices = counts.devices;
        engine.undated = counts.undated;
        engine.ipHits.reserve(counts.ips.size());
        counts.ips.ForEach([&engine](std::string_view address, std::int64_t hits) {
            engine.ipHits.emplace(std::string(address), hits);
        });

        for (const auto& [slot, hits] : counts.hourSlots) {
            const std::int64_t day = FloorDiv(slot, 24);
            const auto hour = static_cast<int>(slot - day * 24);
            const std::string dayText = FormatDay(day);
            engine.byDay[dayText] += hits;
            engine.byHour[static_cast<std::size_t>(hour)] += hits;
            char hourText[4] = {' ', static_cast<char>('0' + hour / 10),
                                static_cast<char>('0' + hour % 10), 0};
            engine.byDayHour[dayText + hourText] += hits;
        }

        engine.queryHits = counts.queryHits;
        if (state.timeTakenLogged) {
            TimeTaken taken;
            const std::int64_t n = counts.times.count;
            taken.count = n;
            if (n > 0) {
                taken.mean = static_cast<double>(counts.times.sum) / static_cast<double>(n);
                taken.p95 = counts.times.AtRank((95 * n + 99) / 100);  // nearest rank: ceil(0.95 n)
            }
            engine.timeTaken = taken;
        }
    };
    // The pages of each part of each engine's URLs, then put together per engine.
    std::vector<std::vector<PartPages>> partPages(CatalogueSize, std::vector<PartPages>(Parts));
    // (An engine without hits has no code's hits: its parts' pages are not looked at.)
    const auto pagesOfPart = [&state, &partPages](std::size_t row, std::size_t part) {
        if (state.engines[row].hits == 0) return;
        partPages[row][part] = PagesOfPart(state.engines[row], part, state.options.topUrlCount);
    };
    const auto pages = [&state, &summary, &partPages](std::size_t row) {
        const EngineCounts& counts = state.engines[row];
        EngineSummary& engine = summary.engines[row];
        const std::vector<PartPages>& parts = partPages[row];
        if (state.statusLogged) {
            engine.status = counts.status;
            engine.statusCodes = StatusCodesOf(counts, parts);
        }
        std::vector<std::pair<std::string_view, UrlCount>> top;
        StringCounts<UrlCount> folders, folders2;
        for (const PartPages& part : parts) {
            top.insert(top.end(), part.top.begin(), part.top.end());
            part.folders.ForEach([&folders](std::string_view path, const UrlCount& count) { AddFolder(folders, path, count); });
            part.folders2.ForEach([&folders2](std::string_view path, const UrlCount& count) { AddFolder(folders2, path, count); });
        }
        std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
            return MorePage({a.first, a.second.hits}, {b.first, b.second.hits});
        });
        if (top.size() > state.options.topUrlCount) top.resize(state.options.topUrlCount);
        for (const auto& [url, count] : top)
            engine.topUrls.push_back({std::string(url), count.hits, static_cast<std::int64_t>(count.errors)});
        for (const auto& [folderCounts, directories] :
             {std::pair{&folders, &engine.directories}, std::pair{&folders2, &engine.directories2}})
            for (const auto& [path, count] :
                 TopEntries(*folderCounts, DirectoriesKept, [](const UrlCount& c) { return c.hits; }))
                directories->push_back({std::string(path), count.hits, static_cast<std::int64_t>(count.errors)});
    };
    state.others.ForEach([&summary](std::string_view name, const OtherCounts& counts) {
        std::size_t ips = 0;
        counts.ips.ForEach([&ips](std::string_view address, std::int64_t) { ips += !address.empty(); });
        summary.otherBots.push_back({std::string(name), counts.hits, ips});
    });
    std::sort(summary.otherBots.begin(), summary.otherBots.end(),
              [](const OtherBot& a, const OtherBot& b) {
                  if (a.hits != b.hits) return a.hits > b.hits;
                  return a.name < b.name;
              });
    if (summary.otherBots.size() > OtherBotsKept) summary.otherBots.resize(OtherBotsKept);

    summary.site = state.options.site;
    summary.otherSites = state.otherSites;
    const auto siteHits = [](const State::RowHits& hits) {
        std::int64_t sum = 0;
        for (const std::int64_t n : hits) sum += n;
        return sum;
    };
    for (const auto& [name, hits] : TopEntries(state.siteEngineHits, SitesKept, siteHits))
        summary.sites.push_back({std::string(name), siteHits(hits), 0, hits});
    // The kept sites' addresses, from the keys that begin with their name and a NUL.
    std::unordered_map<std::string_view, std::size_t> kept;
    for (std::size_t i = 0; i < summary.sites.size(); ++i) kept.emplace(summary.sites[i].site, i);
    const auto siteOf = [&kept](std::string_view key) -> std::pair<std::size_t, std::string_view> {
        const std::size_t nul = key.find('\0');
        const auto found = kept.find(key.substr(0, nul));
        if (found == kept.end()) return {kept.size(), {}};
        return {found->second, key.substr(nul + 1)};
    };
    // The sites' addresses part by part, beside the engines' pieces.
    std::array<std::vector<std::size_t>, Parts> siteIps;
    const auto siteAddresses = [&state, &siteOf, &siteIps, sites = summary.sites.size()](std::size_t part) {
        siteIps[part].assign(sites, 0);
        state.siteAddresses[part].ForEach([&](std::string_view key, std::int64_t) {
            const auto [site, address] = siteOf(key);
            if (site < sites && !address.empty()) ++siteIps[part][site];
        });
    };
    // The pieces of the largest engines (first in the catalogue) first, then the rest.
    const std::size_t threads = state.Threads();
    RunInParallel(CatalogueSize * (Parts + 1) + Parts, threads, [&](std::size_t task) {
        if (task >= CatalogueSize * (Parts + 1)) return siteAddresses(task - CatalogueSize * (Parts + 1));
        const std::size_t row = task / (Parts + 1);
        const std::size_t piece = task % (Parts + 1);
        if (piece == Parts) return addresses(row);
        pagesOfPart(row, piece);
    });
    RunInParallel(CatalogueSize, threads, pages);
    for (const std::vector<std::size_t>& part : siteIps)
        for (std::size_t site = 0; site < part.size(); ++site) summary.sites[site].ips += part[site];
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - state.started).count();
    return summary;
}

bool ReadSeveralAtOnce(const std::vector<std::string>& paths) {
    if (paths.size() < 2) return false;
    for (const std::string& path : paths) {
        try {
            if (ContainerOf(path)) return false;
        } catch (const std::exception&) {  // not to be opened: its reading says so
        }
    }
    return true;
}

Summary SummarizeFiles(const std::vector<std::string>& paths, const SummaryOptions& options,
                       const ProgressFn& progress) {
    Summarizer summarizer(options);
    for (const std::string& path : paths) summarizer.AddFile(path, progress);
    return summarizer.Finish();
}

}  // namespace kestrova::insight
