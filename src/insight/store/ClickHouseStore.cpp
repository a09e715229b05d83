// The crawl history in ClickHouse (see VisitStore.h; the tables are in the README), through the
// server's HTTP interface and the library's HTTP client. Statements are sent in the request's
// body; visits go in as TabSeparated rows; a value placed in a statement goes through SqlQuote
// (ClickHouse 18.16 has no query parameters).
//
// Many importers write at once and there is no transaction: what keeps the counts exact is
//  - a visit's key is its source (an id made from the source's head, so every importer of the
//    same log gives the same one) and its line; the visits table is a ReplacingMergeTree with
//    that key in its sorting key, read with FINAL, so a visit written twice counts once;
//  - a source is recorded in the ledger (sources) only after all its visits were sent, and a
//    visit counts only when the ledger holds its source with its line (a line before the
//    source's imported_to, or its unended last line's): the visits of an import
//    cut short (the importer or the server stopped) count for nothing, and the next import of
//    that log writes them again under the same keys.
// Every question is answered by the server: counts, distinct addresses, status classes, hits per
// hour, top pages and the nearest-rank P95 are computed there; the client only lays them out.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <map>
#include <thread>

#include "Catalogue.h"
#include "ClickHouseText.h"
#include "DayHour.h"
#include "HttpClient.h"
#include "IntegerMath.h"
#include "StoreImport.h"
#include "VisitStore.h"

namespace kestrova::insight {

namespace {

using Row = std::vector<std::optional<std::string>>;

struct Address {
    bool https = false;
    std::string user = "default";
    std::string host;  // as in a URL: [::1] with its brackets
    int port = 0;
    std::string database;
    std::string shown;  // the address as messages give it
};

bool IsNameChar(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (!first && c >= '0' && c <= '9');
}

bool IsIdentifier(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!IsNameChar(text[i], i == 0)) return false;
    return true;
}

bool IsLoopback(std::string_view host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

// Parses clickhouse[s]://[USER@]HOST:PORT/DATABASE; throws StoreError saying what is wrong (the
// text is not repeated: it might hold a password after all).
Address ParseAddress(std::string_view text) {
    const auto bad = [](const std::string& why) -> StoreError {
        return StoreError("Not a ClickHouse store address (clickhouse://[USER@]HOST:PORT/DATABASE): " +
                          why);
    };
    Address address;
    std::string_view rest;
    if (text.substr(0, 13) == "clickhouse://") {
        rest = text.substr(13);
    } else if (text.substr(0, 14) == "clickhouses://") {
        address.https = true;
        rest = text.substr(14);
    } else {
        throw bad("it starts with neither clickhouse:// nor clickhouses://");
    }
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) throw bad("no /DATABASE");
    std::string_view authority = rest.substr(0, slash);
    const std::string_view database = rest.substr(slash + 1);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos)
            throw bad("a password does not go in the address; give it in KESTROVA_STORE_PASSWORD "
                      "or a password file");
        for (const char c : user)
            if (!IsNameChar(c, false) && c != '-' && c != '.') throw bad("the user name holds '" + std::string(1, c) + "'");
        if (user.empty()) throw bad("an empty user name");
        address.user = std::string(user);
        authority = authority.substr(at + 1);
    }
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == authority.size()) throw bad("no :PORT");
    const std::string_view host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (host.empty()) throw bad("no host");
    for (const char c : host)
        if (!IsNameChar(c, false) && c != '-' && c != '.' && c != ':' && c != '[' && c != ']')
            throw bad("the host holds '" + std::string(1, c) + "'");
    address.host = std::string(host);
    for (const char c : port)
        if (c < '0' || c > '9') throw bad("the port is not a number");
    address.port = port.size() > 5 ? 0 : std::atoi(std::string(port).c_str());
    if (address.port < 1 || address.port > 65535) throw bad("the port is not 1 to 65535");
    if (!IsIdentifier(database))
        throw bad("the database name is not letters, digits and _ (from a letter or _)");
    address.database = std::string(database);
    address.shown = std::string(address.https ? "clickhouses://" : "clickhouse://") +
                    address.user + "@" + address.host + ":" + std::string(port) + "/" +
                    address.database;
    if (!address.https && !IsLoopback(address.host))
        throw StoreError("Cannot use the crawl history " + address.shown +
                         ": plain HTTP is used only for a server on this machine (its password "
                         "would cross the network in clear); use clickhouses:// for HTTPS");
    return address;
}

// One ClickHouse server's HTTP interface, in one database.
class Server {
  public:
    Server(Address address, ClickHouseOptions options)
        : address_(std::move(address)), options_(std::move(options)) {
        url_ = std::string(address_.https ? "https://" : "http://") + address_.host + ":" +
               std::to_string(address_.port) + "/?database=" + address_.database;
    }

    const Address& address() const { return address_; }

    [[noreturn]] void Fail(const std::string& why, StoreError::Kind kind = StoreError::Kind::Other) const {
        throw StoreError("Cannot use the crawl history " + address_.shown + ": " + why, kind);
    }

    // Runs a statement; returns the server's answer (TabSeparated for a SELECT).
    std::string Run(const std::string& sql) const { return Post(sql, true); }
    // Runs a statement that may fail; returns the error text, empty when it ran.
    std::string TryRun(const std::string& sql) const {
        try {
            Post(sql, false);
        } catch (const ServerRefused& refused) {
            return refused.text;
        }
        return {};
    }

    std::vector<Row> Rows(const std::string& sql) const {
        const std::string body = Run(sql + " FORMAT TabSeparated");
        std::vector<Row> rows;
        std::size_t start = 0;
        while (start < body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos) end = body.size();
            rows.push_back(SplitTsvRow(std::string_view(body).substr(start, end - start)));
            start = end + 1;
        }
        return rows;
    }

    // Runs the SELECTs `statements` at once, a request each (the server answers each on threads
    // of its own); their rows in order. Throws the first failure.
    std::vector<std::vector<Row>> RowsAtOnce(const std::vector<std::string>& statements) const {
        std::vector<std::future<std::vector<Row>>> asked;
        for (const std::string& sql : statements)
            asked.push_back(std::async(std::launch::async, [this, &sql] { return Rows(sql); }));
        std::vector<std::vector<Row>> answers;
        for (auto& answer : asked) answers.push_back(answer.get());
        return answers;
    }

    // Sends `rows` (TabSeparated, each ended by a line feed) into `table`.
    void Insert(const std::string& table, const std::string& rows) const {
        Run("INSERT INTO " + table + " FORMAT TabSeparated\n" + rows);
    }

  private:
    struct ServerRefused {
        std::string text;
    };

    std::string Post(const std::string& body, bool failHard) const {
        HttpRequest request;
        request.method = "POST";
        request.url = url_;
        request.body = body;
        request.headers = {"X-ClickHouse-User: " + address_.user, "Content-Type: text/plain"};
        if (!options_.password.empty()) request.headers.push_back("X-ClickHouse-Key: " + options_.password);
        HttpOptions http;
        http.allowPlainHttpOnLoopback = !address_.https;
        http.caFile = options_.caFile;
        http.maxBytes = std::uint64_t{1} << 30;
        http.timeout = std::chrono::hours(2);
        http.connectTimeout = std::chrono::seconds(10);
        HttpResponse response;
        try {
            response = HttpFetch(request, http);
        } catch (const HttpError& e) {
            std::string reason = e.what();
            const std::string prefix = request.method + " " + request.url + ": ";
            if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
            Fail("the server does not answer (" + reason + ")", StoreError::Kind::Unreachable);
        }
        if (response.status == 200) return std::move(response.body);
        const std::string text = ServerText(response.body);
        const int code = std::atoi(text.substr(6).c_str());  // "Code: 81, ..."
        if (code == 192 || code == 193 || code == 194 || code == 516 || response.status == 401 ||
            response.status == 403)
            Fail("the server refused user " + address_.user +
                 " (a wrong or missing password, or no such user; the password is read from "
                 "KESTROVA_STORE_PASSWORD or the password file): " + text,
                 StoreError::Kind::Refused);
        if (code == 81)
            Fail("the database " + address_.database + " does not exist on the server (CREATE "
                 "DATABASE " + address_.database + " makes it)",
                 StoreError::Kind::NoDatabase);
        if (!failHard) throw ServerRefused{text};
        Fail("the server answered " + std::to_string(response.status) + ": " + text);
    }

    // The first line of a ClickHouse error, without its "e.what() = DB::Exception" tail.
    static std::string ServerText(const std::string& body) {
        std::string text = body.substr(0, body.find('\n'));
        const std::size_t tail = text.find(", e.what() = ");
        if (tail != std::string::npos) text.erase(tail);
        if (text.size() > 500) text.resize(500);
        return text;
    }

    Address address_;
    ClickHouseOptions options_;
    std::string url_;
};

// The tables. visits: one row per crawler visit, read with FINAL (see the top of this file);
// sources: the ledger, one row per import of a source, the latest (largest ver) standing.
constexpr const char* kTables[] = {
    R"sql(CREATE TABLE IF NOT EXISTS schema_version (
  version UInt32,
  written DateTime
) ENGINE = MergeTree() ORDER BY version)sql",
    R"sql(CREATE TABLE IF NOT EXISTS sources (
  id UInt64,
  name String,
  text_lines Int64,
  head_bytes Int64,
  head_hash UInt64,
  imported_to Int64,
  records Int64,
  malformed Int64,
  lines Int64,
  log_lines Int64,
  judged UInt8,
  status_logged UInt8,
  time_taken_logged UInt8,
  visits Int64,
  first Nullable(Int64),
  last Nullable(Int64),
  log_tz Int32,
  tail_line Nullable(Int64),
  imported_at Int64,
  added UInt64,
  ver UInt64
) ENGINE = ReplacingMergeTree(ver) ORDER BY id)sql",
    R"sql(CREATE TABLE IF NOT EXISTS visits (
  site String,
  engine String,
  time Int64,
  source UInt64,
  line Int64,
  ver UInt64,
  dated UInt8,
  local_time UInt8,
  bot String,
  client String,
  url_logged UInt8,
  url String,
  query String,
  status Nullable(Int64),
  sub_status Nullable(Int64),
  bytes Nullable(Int64),
  time_taken Nullable(UInt32),
  device UInt8
) ENGINE = ReplacingMergeTree(ver) PARTITION BY toYYYYMM(toDateTime(time))
ORDER BY (site, engine, time, source, line))sql",
    R"sql(CREATE TABLE IF NOT EXISTS verdicts (
  client String,
  engine String,
  verdict String,
  reason String,
  found String,
  ver UInt64
) ENGINE = ReplacingMergeTree(ver) ORDER BY (client, engine, found))sql",
};

constexpr const char* kTableNames[] = {"schema_version", "sources", "visits", "verdicts"};

// The ledger, each source's latest row. All columns are read: through a Distributed table,
// 18.16 leaves the version column out of FINAL when a query names other columns only.
constexpr const char* kLedger = "(SELECT * FROM sources FINAL)";

// The ledger as the summary read it: each source's committed lines. The visits of those lines,
// found by that snapshot (no join, no FINAL), count when each is there once, which Check tells.
struct LedgerSnapshot {
    std::string ids, committedTo, tails;  // comma-separated, one per source
    std::size_t sources = 0;
    std::int64_t visits = 0;  // the committed visits the ledger counts

    // Sources past which the statements would grow too long for the server (its max_query_size).
    static constexpr std::size_t MaxSources = 500;
    // Visits past which the questions are asked through FINAL, as that reads on fewer of the
    // server's threads: read as they are, on every thread, a year of 100 million visits took
    // more than 8 GB for a query (its pages counted on each thread apart before being added up).
    static constexpr std::int64_t MaxVisits = 20'000'000;

    void Add(const std::string& id, const std::string& to, const std::string& tail, std::int64_t count) {
        const auto add = [](std::string& list, const std::string& value) {
            if (!list.empty()) list += ',';
            list += value;
        };
        add(ids, id);
        add(committedTo, to);
        add(tails, tail);
        ++sources;
        visits += count;
    }

    // A visit's line is committed: before its source's imported_to, or its unended last line.
    std::string Committed() const {
        if (sources == 0) return "0";
        const std::string from = "CAST([" + ids + "] AS Array(UInt64))";
        return "(line < transform(source, " + from + ", CAST([" + committedTo + "] AS Array(Int64)), toInt64(-1)) "
               "OR line = transform(source, " + from + ", CAST([" + tails + "] AS Array(Int64)), toInt64(-2)))";
    }

    // The committed visits of these sources, their count and a hash of their keys and versions:
    // the same before and after the questions, and the count the ledger's, and no visit was there
    // twice nor written or deleted meanwhile.
    std::string Check() const {
        if (sources == 0) return "SELECT 0, 0";
        const std::string committed = Committed();
        return "SELECT countIf(" + committed + "), sum(if(" + committed + ", cityHash64(source, line, ver), 0)) "
               "FROM visits WHERE source IN (" + ids + ")";
    }
};

// The visits' columns and `row`, the catalogue row's id (an id this catalogue does not have is
// "other"), and `bot_name`, an other crawler's name.
std::string VisitColumns() {
    std::string known;
    for (std::size_t row = 0; row < OtherRow; ++row)
        known += (row ? ", " : "") + SqlQuote(RowId(row));
    return "SELECT *, if(engine IN (" + known + "), engine, 'other') AS row, "
           "if(engine = 'other', bot, engine) AS bot_name FROM visits ";
}

// The committed visits by a ledger snapshot's lines, read as they are (no FINAL): what
// Summarize asks when each is there once.
std::string SnapshotVisits(const LedgerSnapshot& ledger, const std::string& where) {
    return VisitColumns() + "WHERE " + ledger.Committed() +
           (where.empty() ? std::string() : " AND (" + where + ")");
}

// The committed visits (see the top of this file), each once.
std::string CommittedVisits(const std::string& where) {
    return VisitColumns() + "FINAL "
           "GLOBAL ANY INNER JOIN (SELECT id AS source, imported_to AS committed_to, "
           "ifNull(tail_line, -1) AS committed_tail FROM " + std::string(kLedger) + ") USING source "
           "WHERE (line < committed_to OR line = committed_tail)" +
           (where.empty() ? std::string() : " AND (" + where + ")");
}

std::int64_t Int(const std::optional<std::string>& field) {
    return field ? std::strtoll(field->c_str(), nullptr, 10) : 0;
}

std::uint64_t UInt(const std::optional<std::string>& field) {
    return field ? std::strtoull(field->c_str(), nullptr, 10) : 0;
}

std::optional<std::int64_t> MaybeInt(const std::optional<std::string>& field) {
    if (!field) return std::nullopt;
    return Int(field);
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

void AppendTsvNumber(std::string& out, const std::optional<std::int64_t>& value) {
    if (value)
        out += std::to_string(*value);
    else
        AppendTsvNull(out);
}

std::uint64_t Microseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// A source as the ledger holds it.
struct LedgerRow {
    std::uint64_t id = 0;
    std::int64_t textLines = 0, importedTo = 0, visits = 0;
    std::optional<std::int64_t> first, last, tailLine;
    std::uint64_t added = 0;
};

constexpr const char* kLedgerColumns =
    "id, name, text_lines, head_bytes, head_hash, imported_to, records, malformed, lines, "
    "log_lines, judged, status_logged, time_taken_logged, visits, first, last, log_tz, tail_line, "
    "imported_at, added, ver";

// Its writer is public, as the SQLite store's is, for a program that writes visits of its own
// (bench/store_scale.cpp).
class ClickHouseStore final : public WrittenStore {
  public:
    ClickHouseStore(const Address& address, const ClickHouseOptions& options, bool create)
        : server_(address, options), batchRows_(std::max<std::size_t>(options.batchRows, 1)) {
        Prepare(create);
    }

    Summary Summarize(const SummaryOptions& options) override;
    void FetchesByUrl(const SummaryOptions& options, std::optional<std::size_t> row,
                      const std::function<void(const UrlFetch&)>& each) override;
    StoreInfo Info() override;
    std::int64_t Prune(std::int64_t beforeDay) override;
    void AddVerdicts(const std::vector<StoredVerdict>& verdicts) override;
    bool HasVerdicts() override;
    std::vector<VerdictHits> VerdictShares(const Summary& summary) override;

  private:
    void Prepare(bool create);
    std::optional<KnownSource> Begin(std::string_view head) override;
    std::int64_t Write(const StoredVisit& visit) override;
    void Commit(const SourceEnd& end) override;
    void Rollback() override;
    void DropTail();
    void Flush();
    void WaitForMutations();
    void WriteLedgerRow(std::string& out, const std::string& name, const SourceEnd* end,
                        const LedgerRow& row, const Row* old);

    Server server_;
    std::size_t batchRows_;
    // The source being imported.
    LedgerRow source_;
    bool known_ = false;
    bool tailPending_ = false;  // the unended last line's visit is to go
    bool tailDropped_ = false;
    std::uint64_t ver_ = 0;
    std::string batch_;
    std::size_t batched_ = 0;
};

void ClickHouseStore::Prepare(bool create) {
    const std::vector<Row> tables = server_.Rows(
        "SELECT name FROM system.tables WHERE database = " + SqlQuote(server_.address().database));
    if (server_.Rows("SELECT name FROM system.databases WHERE name = " +
                     SqlQuote(server_.address().database))
            .empty())
        server_.Fail("the database " + server_.address().database +
                         " does not exist on the server (CREATE DATABASE " +
                         server_.address().database + " makes it)",
                     StoreError::Kind::NoDatabase);
    std::size_t present = 0;
    for (const char* name : kTableNames)
        for (const Row& row : tables) present += !row.empty() && row[0] == name ? 1 : 0;
    if (present < std::size(kTableNames)) {
        if (!create)
            throw StoreError("No crawl history in " + server_.address().shown +
                                 " (kestrova-cli import makes one)",
                             StoreError::Kind::NoHistory);
        // IF NOT EXISTS: another importer may be making them at the same moment (and one that
        // made it between the check and the making is no failure either: code 57).
        for (const char* sql : kTables) {
            const std::string error = server_.TryRun(sql);
            if (!error.empty() && error.rfind("Code: 57,", 0) != 0)
                server_.Fail("its tables cannot be made: " + error);
        }
    }
    const std::vector<Row> versions = server_.Rows("SELECT max(version), count() FROM schema_version");
    const std::int64_t version = versions.empty() ? 0 : Int(versions[0][0]);
    if (version > ClickHouseStoreVersion)
        server_.Fail("its tables were made by a newer Kestrova (store version " +
                     std::to_string(version) + "; this one reads version " +
                     std::to_string(ClickHouseStoreVersion) + ")");
    if (versions.empty() || Int(versions[0][1]) == 0)
        server_.Insert("schema_version",
                       std::to_string(ClickHouseStoreVersion) + "\t" +
                           std::to_string(static_cast<std::int64_t>(std::time(nullptr))) + "\n");
}

std::optional<KnownSource> ClickHouseStore::Begin(std::string_view head) {
    batch_.clear();
    batched_ = 0;
    tailPending_ = tailDropped_ = false;
    ver_ = Microseconds();
    // The longest head imported before that starts this text.
    std::string candidates;
    for (const Row& row : server_.Rows("SELECT DISTINCT head_bytes FROM sources WHERE head_bytes <= " +
                                       Number(static_cast<std::int64_t>(head.size())))) {
        const auto length = static_cast<std::size_t>(Int(row[0]));
        candidates += (candidates.empty() ? "(" : ", (") + Number(static_cast<std::int64_t>(length)) +
                      ", " + std::to_string(HeadHash(head.substr(0, length))) + ")";
    }
    if (!candidates.empty()) {
        const std::vector<Row> found = server_.Rows(
            "SELECT id, text_lines, imported_to, visits, first, last, tail_line, added FROM " +
            std::string(kLedger) + " WHERE (head_bytes, head_hash) IN (" + candidates + ") "
            "ORDER BY head_bytes DESC LIMIT 1");
        if (!found.empty()) {
            const Row& row = found[0];
            known_ = true;
            source_ = {UInt(row[0]), Int(row[1]), Int(row[2]), Int(row[3]), MaybeInt(row[4]),
                       MaybeInt(row[5]), MaybeInt(row[6]), UInt(row[7])};
            // The unended last line is read again: its visit goes, once the import adds anything
            // (DropTail).
            tailPending_ = source_.tailLine.has_value();
            return KnownSource{source_.textLines, source_.importedTo};
        }
    }
    known_ = false;
    // Every importer of this text gives it the same id.
    const std::uint64_t hash = HeadHash(head);
    source_ = {};
    source_.id = hash ^ (static_cast<std::uint64_t>(head.size()) * 0x9e3779b97f4a7c15ULL);
    source_.added = ver_;
    return std::nullopt;
}

std::int64_t ClickHouseStore::Write(const StoredVisit& visit) {
    std::string& out = batch_;
    AppendTsvField(out, visit.site);
    out += '\t';
    AppendTsvField(out, RowId(visit.row));
    out += '\t';
    out += std::to_string(visit.time.value_or(0));
    out += '\t';
    out += std::to_string(source_.id);
    out += '\t';
    out += std::to_string(visit.at);
    out += '\t';
    out += std::to_string(ver_);
    out += visit.time ? "\t1\t" : "\t0\t";
    out += visit.localTime ? "1\t" : "0\t";
    if (visit.row == OtherRow) AppendTsvField(out, visit.otherName);
    out += '\t';
    AppendTsvField(out, visit.address);
    out += visit.urlLogged ? "\t1\t" : "\t0\t";
    AppendTsvField(out, visit.url);
    out += '\t';
    AppendTsvField(out, visit.query);
    out += '\t';
    AppendTsvNumber(out, visit.status);
    out += '\t';
    AppendTsvNumber(out, visit.subStatus);
    out += '\t';
    AppendTsvNumber(out, visit.bytes);
    out += '\t';
    AppendTsvNumber(out, visit.timeTaken ? std::optional<std::int64_t>(*visit.timeTaken) : std::nullopt);
    out += '\t';
    out += visit.mobile ? (*visit.mobile ? "1" : "2") : "0";
    out += '\n';
    if (++batched_ >= batchRows_) Flush();
    return visit.at;
}

// Deletes the visit of the source's unended last line, before any visit of this import is sent:
// a mutation changes only the parts made before it. The import waits for it before it commits.
void ClickHouseStore::DropTail() {
    if (!tailPending_) return;
    server_.Run("ALTER TABLE visits DELETE WHERE source = " + std::to_string(source_.id) +
                " AND line = " + Number(*source_.tailLine));
    tailPending_ = false;
    tailDropped_ = true;
}

void ClickHouseStore::Flush() {
    if (batched_ == 0) return;
    DropTail();
    server_.Insert("visits", batch_);
    batch_.clear();
    batched_ = 0;
}

// Waits until the server has done the deletions asked of the visits table (a mutation runs in
// the background).
void ClickHouseStore::WaitForMutations() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    for (int wait = 1;; wait = std::min(wait * 2, 200)) {
        const std::vector<Row> left = server_.Rows(
            "SELECT count() FROM system.mutations WHERE database = " +
            SqlQuote(server_.address().database) + " AND table = 'visits' AND is_done = 0");
        if (left.empty() || Int(left[0][0]) == 0) return;
        if (std::chrono::steady_clock::now() > deadline)
            server_.Fail("a deletion of visits (a mutation, see system.mutations) has not finished "
                         "in 30 minutes");
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
}

// One ledger row as TabSeparated: the source's new state after an import (`end`), or, with
// `old` (a row of kLedgerColumns), that row with `row`'s visits, first, last and tail line.
void ClickHouseStore::WriteLedgerRow(std::string& out, const std::string& name, const SourceEnd* end,
                                     const LedgerRow& row, const Row* old) {
    const auto field = [&out](const std::string& text) {
        AppendTsvField(out, text);
        out += '\t';
    };
    const auto number = [&out](const std::optional<std::int64_t>& value) {
        AppendTsvNumber(out, value);
        out += '\t';
    };
    out += std::to_string(row.id) + "\t";
    if (old) {
        for (std::size_t i = 1; i <= 12; ++i) field((*old)[i].value_or(""));
    } else {
        field(name);
        number(end->lines);
        number(static_cast<std::int64_t>(end->head.size()));
        field(std::to_string(HeadHash(end->head)));
        number(end->importedTo);
        number(end->counts.lines);
        number(end->counts.malformed);
        number(end->counts.nonEmpty);
        number(end->counts.logLines);
        number(end->counts.judged ? 1 : 0);
        number(end->counts.statusLogged ? 1 : 0);
        number(end->counts.timeTakenLogged ? 1 : 0);
    }
    number(row.visits);
    number(row.first);
    number(row.last);
    if (old)
        field((*old)[16].value_or("0"));
    else
        number(end->logTzMinutes);
    number(row.tailLine);
    if (old)
        field((*old)[18].value_or("0"));
    else
        number(static_cast<std::int64_t>(std::time(nullptr)));
    out += std::to_string(row.added) + "\t" + std::to_string(Microseconds()) + "\n";
}

void ClickHouseStore::Commit(const SourceEnd& end) {
    DropTail();
    Flush();
    if (tailDropped_) WaitForMutations();
    LedgerRow row = source_;
    row.visits = (known_ ? source_.visits - (tailDropped_ ? 1 : 0) : 0) + end.written;
    if (end.first) {
        row.first = std::min(source_.first.value_or(*end.first), *end.first);
        row.last = std::max(source_.last.value_or(*end.last), *end.last);
    }
    row.tailLine = end.tailVisit;
    row.textLines = end.lines;
    row.importedTo = end.importedTo;
    std::string out;
    WriteLedgerRow(out, end.name, &end, row, nullptr);
    // The source counts from here on, with all its visits sent before.
    server_.Insert("sources (" + std::string(kLedgerColumns) + ")", out);
}

void ClickHouseStore::Rollback() {
    // What was sent of the source counts for nothing: the ledger does not hold it.
    batch_.clear();
    batched_ = 0;
    tailPending_ = false;
}

Summary ClickHouseStore::Summarize(const SummaryOptions& options) {
    std::string inRange, sourcesInRange = "1";
    if (options.range) {
        const std::string low = Number(DayStartUtc(options.range->first, options.tzOffsetMinutes));
        const std::string high = Number(DayStartUtc(options.range->last + 1, options.tzOffsetMinutes));
        inRange = "dated = 1 AND time >= " + low + " AND time < " + high;
        sourcesInRange = "last >= " + low + " AND first < " + high;
    }
    // The sources, as the logs' summary counts its inputs.
    Summarizer summarizer(options);
    LedgerSnapshot ledger;
    for (const Row& row : server_.Rows(
             "SELECT name, records, malformed, lines, log_lines, judged, status_logged, "
             "time_taken_logged, id, imported_to, ifNull(tail_line, -1), visits FROM " +
             std::string(kLedger) + " WHERE " + sourcesInRange + " ORDER BY added, id")) {
        ledger.Add(row[8].value_or("0"), row[9].value_or("0"), row[10].value_or("-1"), Int(row[11]));
        InputCounts counts;
        counts.lines = Int(row[1]);
        counts.malformed = Int(row[2]);
        counts.nonEmpty = Int(row[3]);
        counts.logLines = Int(row[4]);
        counts.judged = Int(row[5]) != 0;
        counts.statusLogged = Int(row[6]) != 0;
        counts.timeTakenLogged = Int(row[7]) != 0;
        summarizer.AddCounted(*row[0], counts);
    }
    Summary summary = summarizer.Finish();
    std::string kept = inRange;
    if (options.site) kept = (kept.empty() ? "" : kept + " AND ") + "site = " + SqlQuote(*options.site);
    const auto engineOf = [&summary](const std::optional<std::string>& id) -> EngineSummary& {
        return summary.engines[std::min(RowById(id.value_or("other")), OtherRow)];
    };

    // The questions over every site's visits in the range and over those the summary counts (of
    // its site only, if any), asked at once (each is a query of its own on the server).
    // `thresholds`: the top pages are looked for among the pages of at least the hits of the
    // last one kept, found first (sorting every page of a month takes the server seconds).
    const std::string offset = Number(std::int64_t{options.tzOffsetMinutes} * 60);
    const std::string code = "if(status >= 100 AND status <= 599, status, 1000) AS code";
    // Directories of one and two folders: the stem up to its second or third '/' (see Summary.h).
    const std::string secondSlash = "position(substring(url, 2), '/')";
    const std::string folder1 = "(substring(url, 1, 1) = '/' AND " + secondSlash + " > 0)";
    const std::string dir1 = "if(" + folder1 + ", substring(url, 1, " + secondSlash + "), '/')";
    const std::string thirdSlash = "position(substring(url, " + secondSlash + " + 2), '/')";
    const std::string dir2 = "if(" + folder1 + " AND " + thirdSlash + " > 0, substring(url, 1, " +
                             secondSlash + " + " + thirdSlash + "), " + dir1 + ")";
    enum Question { Engines, Addresses, Hours, Urls, P95, CodeUrls, Codes, Directories1,
                    Directories2, Sites, SiteEngines, OtherBots, OtherSites };
    const auto questionsOf = [&](const std::string& allSites, const std::string& visits, bool thresholds) {
        const auto directories = [&](const std::string& expression) {
            return "SELECT row, " + expression + " AS directory, count() AS hits, "
                   "countIf(status >= 400 AND status < 600) FROM " + visits +
                   " WHERE url_logged = 1 GROUP BY row, directory ORDER BY row, hits DESC, directory "
                   "LIMIT " + std::to_string(DirectoriesKept) + " BY row";
        };
        // The `most` best of `pages` (columns `keys`..., url, hits) per `keys`, ties by URL.
        const auto topPages = [thresholds](const std::string& pages, const std::string& keys, std::size_t most) {
            const std::string n = std::to_string(most);
            if (!thresholds)
                return "SELECT * FROM " + pages + " ORDER BY " + keys + ", hits DESC, url LIMIT " + n + " BY " + keys;
            return "SELECT * FROM " + pages + " ANY INNER JOIN (SELECT " + keys + ", arrayReverseSort(groupArray(hits))[" +
                   n + "] AS least FROM " + pages + " GROUP BY " + keys + ") USING " + keys +
                   " WHERE hits >= least ORDER BY " + keys + ", hits DESC, url LIMIT " + n + " BY " + keys;
        };
        const std::string topSites = "SELECT site FROM " + allSites + " WHERE site != '' GROUP BY site "
                                     "ORDER BY count() DESC, site LIMIT " + std::to_string(SitesKept);
        std::vector<std::string> questions = {
            // Engines
            "SELECT row, count(), countIf(device = 1), countIf(device = 2), countIf(dated = 0), "
            "countIf(status >= 100 AND status < 200), countIf(status >= 200 AND status < 300), "
            "countIf(status >= 300 AND status < 400), countIf(status >= 400 AND status < 500), "
            "countIf(status >= 500 AND status < 600), "
            "countIf(isNotNull(status) AND (status < 100 OR status > 599)), countIf(isNull(status)), "
            "countIf(isNotNull(time_taken)), sum(toUInt64(ifNull(time_taken, 0))), "
            "countIf(dated = 1 AND local_time = 1), countIf(query != '') FROM " + visits + " GROUP BY row",
            // Addresses
            "SELECT row, client, count() FROM " + visits + " GROUP BY row, client",
            // Hours of the summary's time: UTC shifted by its offset (a visit logged in local time
            // was stored in UTC at the log's offset and is shown at the summary's, as the logs are).
            "SELECT row, toInt64(floor((time + " + offset + ") / 3600)) AS slot, count() FROM " + visits +
                " WHERE dated = 1 GROUP BY row, slot",
            // Urls: most hits first, ties by the URL's bytes.
            "SELECT row, url, hits, errors FROM (" +
                topPages("(SELECT row, url, count() AS hits, countIf(status >= 400 AND status < 600) AS errors FROM " +
                             visits + " WHERE url_logged = 1 GROUP BY row, url)",
                         "row", std::max<std::size_t>(options.topUrlCount, 1)) + ") ORDER BY row, hits DESC, url",
            // P95 by nearest rank: the value at rank ceil(0.95 n) of the sorted values, found in the
            // sorted (value, hits) pairs by their running sum.
            "SELECT row, arraySort(groupArray(taken))[arrayFirstIndex(x -> x >= intDiv(95 * sum(hits) + "
            "99, 100), arrayCumSum(arraySort((h, t) -> t, groupArray(hits), groupArray(taken))))] FROM "
            "(SELECT row, assumeNotNull(time_taken) AS taken, count() AS hits FROM " + visits +
                " WHERE isNotNull(time_taken) GROUP BY row, taken) GROUP BY row",
            // CodeUrls: each status code's top URLs (other codes as one, last).
            "SELECT row, code, url, hits FROM (" +
                topPages("(SELECT row, " + code + ", url, count() AS hits FROM " + visits +
                             " WHERE isNotNull(status) AND url_logged = 1 GROUP BY row, code, url)",
                         "row, code", StatusTopUrlsKept) + ") ORDER BY row, code, hits DESC, url",
            // Codes
            "SELECT row, " + code + ", count() FROM " + visits +
                " WHERE isNotNull(status) GROUP BY row, code ORDER BY row, code",
            directories(dir1),
            directories(dir2),
            // Sites: every site's hits and distinct addresses, whatever site is asked for.
            "SELECT site, count() AS hits, uniqExactIf(client, client != '') FROM " + allSites +
                " WHERE site != '' GROUP BY site ORDER BY hits DESC, site LIMIT " + std::to_string(SitesKept),
            // SiteEngines: the kept sites' hits per engine.
            "SELECT site, row, count() FROM " + allSites + " WHERE site IN (" + topSites + ") GROUP BY site, row",
            // OtherBots: the crawlers of the row "other" by name.
            "SELECT bot_name, count() AS hits, uniqExactIf(client, client != '') FROM " + visits +
                " WHERE row = 'other' GROUP BY bot_name ORDER BY hits DESC, bot_name LIMIT " +
                std::to_string(OtherBotsKept),
        };
        if (options.site)
            questions.push_back("SELECT count() FROM " + allSites + " WHERE site != " + SqlQuote(*options.site));
        return questions;
    };
    // Read as they are when the committed visits of the ledger just read are each there once
    // (the usual case: the server has folded what was written twice, or nothing was), checked
    // before and after: then neither FINAL nor the ledger's join, which take the server most
    // of the time. Otherwise, or when an importer wrote meanwhile, through FINAL and the join.
    std::vector<std::vector<Row>> answers;
    if (ledger.sources <= LedgerSnapshot::MaxSources && ledger.visits <= LedgerSnapshot::MaxVisits) {
        const std::vector<Row> before = server_.Rows(ledger.Check());
        if (!before.empty() && Int(before[0][0]) == ledger.visits) {
            answers = server_.RowsAtOnce(questionsOf("(" + SnapshotVisits(ledger, inRange) + ")",
                                                     "(" + SnapshotVisits(ledger, kept) + ")", true));
            if (server_.Rows(ledger.Check()) != before) answers.clear();
        }
    }
    if (answers.empty())
        answers = server_.RowsAtOnce(questionsOf("(" + CommittedVisits(inRange) + ")",
                                                 "(" + CommittedVisits(kept) + ")", false));

    for (const Row& row : answers[Engines]) {
        EngineSummary& engine = engineOf(row[0]);
        engine.hits = Int(row[1]);
        if (engine.devices) engine.devices = Devices{Int(row[2]), Int(row[3])};
        engine.undated = Int(row[4]);
        if (engine.status)
            engine.status = StatusClasses{Int(row[5]), Int(row[6]), Int(row[7]), Int(row[8]),
                                          Int(row[9]), Int(row[10]), Int(row[11])};
        if (engine.timeTaken) {
            engine.timeTaken->count = Int(row[12]);
            if (engine.timeTaken->count > 0)
                engine.timeTaken->mean = static_cast<double>(UInt(row[13])) /
                                         static_cast<double>(engine.timeTaken->count);
        }
        summary.localTimeHits += Int(row[14]);
        engine.queryHits = Int(row[15]);
    }
    // Hits per address: the distinct addresses are the entries (the window lists them).
    for (const Row& row : answers[Addresses]) engineOf(row[0]).ipHits.emplace(row[1].value_or(""), Int(row[2]));
    for (const Row& row : answers[Hours]) {
        EngineSummary& engine = engineOf(row[0]);
        const std::int64_t slot = Int(row[1]), hits = Int(row[2]);
        const std::int64_t day = FloorDiv(slot, 24);
        const auto hour = static_cast<int>(slot - day * 24);
        const std::string dayText = FormatDay(day);
        engine.byDay[dayText] += hits;
        engine.byHour[static_cast<std::size_t>(hour)] += hits;
        char hourText[4] = {' ', static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), 0};
        engine.byDayHour[dayText + hourText] += hits;
    }
    if (options.topUrlCount > 0)
        for (const Row& row : answers[Urls])
            engineOf(row[0]).topUrls.push_back({row[1].value_or(""), Int(row[2]), Int(row[3])});
    for (const Row& row : answers[P95]) {
        EngineSummary& engine = engineOf(row[0]);
        if (engine.timeTaken) engine.timeTaken->p95 = static_cast<double>(Int(row[1]));
    }
    std::map<std::pair<std::string, std::int64_t>, std::vector<UrlStat>> codeUrls;
    for (const Row& row : answers[CodeUrls]) {
        const std::int64_t codeOf = Int(row[1]), hits = Int(row[3]);
        codeUrls[{row[0].value_or(""), codeOf}].push_back(
            {row[2].value_or(""), hits, codeOf >= 400 && codeOf <= 599 ? hits : 0});
    }
    for (const Row& row : answers[Codes]) {
        EngineSummary& engine = engineOf(row[0]);
        if (!engine.statusCodes) continue;
        const std::int64_t codeOf = Int(row[1]);
        StatusCodeStat stat{codeOf == 1000 ? StatusCodeOther : codeOf, Int(row[2]), {}};
        if (auto it = codeUrls.find({row[0].value_or(""), codeOf}); it != codeUrls.end())
            stat.topUrls = std::move(it->second);
        engine.statusCodes->push_back(std::move(stat));
    }
    for (const Row& row : answers[Directories1])
        engineOf(row[0]).directories.push_back({row[1].value_or(""), Int(row[2]), Int(row[3])});
    for (const Row& row : answers[Directories2])
        engineOf(row[0]).directories2.push_back({row[1].value_or(""), Int(row[2]), Int(row[3])});
    for (const Row& row : answers[Sites])
        summary.sites.push_back({row[0].value_or(""), Int(row[1]), static_cast<std::size_t>(Int(row[2])), {}});
    std::map<std::string, SiteStat*> byName;
    for (SiteStat& site : summary.sites) byName.emplace(site.site, &site);
    for (const Row& row : answers[SiteEngines])
        if (const auto it = byName.find(row[0].value_or("")); it != byName.end())
            it->second->engineHits[std::min(RowById(row[1].value_or("other")), OtherRow)] += Int(row[2]);
    for (const Row& row : answers[OtherBots])
        summary.otherBots.push_back({row[0].value_or(""), Int(row[1]), static_cast<std::size_t>(Int(row[2]))});
    if (options.site && !answers[OtherSites].empty()) summary.otherSites = Int(answers[OtherSites][0][0]);
    return summary;
}

void ClickHouseStore::FetchesByUrl(const SummaryOptions& options, std::optional<std::size_t> row,
                                   const std::function<void(const UrlFetch&)>& each) {
    std::string where = "url_logged = 1";
    if (options.range)
        where += " AND dated = 1 AND time >= " +
                 Number(DayStartUtc(options.range->first, options.tzOffsetMinutes)) + " AND time < " +
                 Number(DayStartUtc(options.range->last + 1, options.tzOffsetMinutes));
    // The latest dated fetch is the one of the largest time * 4096 + FetchStatusRank(status).
    const std::string latest =
        "time * 4096 + if(isNull(status), 0, least(greatest(assumeNotNull(status), -1), 2046) + 2)";
    // An aggregate skips the rows where an argument is NULL: a status not logged goes in as a
    // number no status has.
    const std::string kNotLogged = "-1000000000";
    std::string sql = "SELECT url, query, row, count(), countIf(dated = 1), maxIf(" + latest +
                      ", dated = 1), argMaxIf(ifNull(status, " + kNotLogged + "), " + latest +
                      ", dated = 1) FROM (" + CommittedVisits(where) + ")";
    if (row) sql += " WHERE row = " + SqlQuote(RowId(std::min(*row, OtherRow)));
    for (const Row& fields : server_.Rows(sql + " GROUP BY url, query, row")) {
        UrlFetch fetch;
        fetch.stem = *fields[0];
        fetch.query = *fields[1];
        fetch.row = std::min(RowById(fields[2].value_or("other")), OtherRow);
        fetch.hits = Int(fields[3]);
        if (Int(fields[4]) > 0) {
            fetch.lastTime = FloorDiv(Int(fields[5]), 4096) + std::int64_t{options.tzOffsetMinutes} * 60;
            if (fields[6] != kNotLogged) fetch.lastStatus = MaybeInt(fields[6]);
        }
        each(fetch);
    }
}

StoreInfo ClickHouseStore::Info() {
    StoreInfo info;
    info.path = server_.address().shown;
    const std::vector<Row> totals = server_.Rows(
        "SELECT count(), minIf(time, dated = 1), maxIf(time, dated = 1), countIf(dated = 1) FROM (" +
        CommittedVisits({}) + ")");
    if (!totals.empty()) {
        info.visits = Int(totals[0][0]);
        if (Int(totals[0][3]) > 0) {
            info.first = FloorDiv(Int(totals[0][1]), 86400);
            info.last = FloorDiv(Int(totals[0][2]), 86400);
        }
    }
    for (const Row& row : server_.Rows("SELECT name, text_lines, records, visits, imported_at FROM " +
                                       std::string(kLedger) + " ORDER BY added, id"))
        info.sources.push_back({row[0].value_or(""), Int(row[1]), Int(row[2]), Int(row[3]), Int(row[4])});
    return info;
}

std::int64_t ClickHouseStore::Prune(std::int64_t beforeDay) {
    const std::string before = "dated = 1 AND time < " + Number(beforeDay * 86400);
    const std::vector<Row> counted =
        server_.Rows("SELECT count() FROM (" + CommittedVisits(before) + ")");
    const std::int64_t removed = counted.empty() ? 0 : Int(counted[0][0]);
    server_.Run("ALTER TABLE visits DELETE WHERE " + before);
    WaitForMutations();
    // What is left of each source.
    std::map<std::uint64_t, Row> kept;
    for (Row& row : server_.Rows("SELECT source, count(), minIf(time, dated = 1), maxIf(time, dated = 1), "
                                 "countIf(dated = 1), max(line) FROM (" + CommittedVisits({}) +
                                 ") GROUP BY source"))
        kept.emplace(UInt(row[0]), std::move(row));
    std::string out;
    for (const Row& old : server_.Rows("SELECT " + std::string(kLedgerColumns) + " FROM " + kLedger)) {
        LedgerRow row;
        row.id = UInt(old[0]);
        row.added = UInt(old[19]);
        const auto it = kept.find(row.id);
        if (it != kept.end()) {
            row.visits = Int(it->second[1]);
            if (Int(it->second[4]) > 0) {
                row.first = Int(it->second[2]);
                row.last = Int(it->second[3]);
            }
            // The unended last line's visit, if it is still there, is the source's last line.
            if (const auto tail = MaybeInt(old[17]); tail && Int(it->second[5]) == *tail)
                row.tailLine = tail;
        }
        WriteLedgerRow(out, {}, nullptr, row, &old);
    }
    if (!out.empty()) server_.Insert("sources (" + std::string(kLedgerColumns) + ")", out);
    return removed;
}

void ClickHouseStore::AddVerdicts(const std::vector<StoredVerdict>& verdicts) {
    if (verdicts.empty()) return;
    // One row per engine, address and day: the same found again that day replaces the row,
    // the later version (its time of writing) staying when the server folds them.
    const std::string ver = std::to_string(Microseconds());
    std::string rows;
    for (const StoredVerdict& verdict : verdicts) {
        AppendTsvField(rows, verdict.address);
        rows += '\t';
        AppendTsvField(rows, RowId(verdict.engine));
        rows += '\t';
        AppendTsvField(rows, VerdictName(verdict.verdict));
        rows += '\t';
        AppendTsvField(rows, ReasonCodeName(verdict.reason));
        rows += '\t';
        AppendTsvField(rows, FormatDay(verdict.found));
        rows += '\t';
        rows += ver;
        rows += '\n';
    }
    server_.Insert("verdicts", rows);
}

bool ClickHouseStore::HasVerdicts() {
    const std::vector<Row> counted = server_.Rows("SELECT count() FROM verdicts");
    return !counted.empty() && Int(counted[0][0]) > 0;
}

std::vector<VerdictHits> ClickHouseStore::VerdictShares(const Summary& summary) {
    // The verdict of the latest day of each engine and address; days are YYYY-MM-DD, so their
    // text orders as they do.
    LatestVerdicts latest;
    for (const Row& row : server_.Rows("SELECT engine, client, argMax(verdict, found) FROM "
                                       "(SELECT engine, client, verdict, found FROM verdicts FINAL) "
                                       "GROUP BY engine, client"))
        latest.emplace(std::pair(RowById(row[0].value_or("")), row[1].value_or("")),
                       StoredVerdictOf(row[2].value_or("")));
    return HitsByVerdict(summary, latest);
}

}  // namespace

bool IsClickHouseAddress(std::string_view address) {
    return address.substr(0, 13) == "clickhouse://" || address.substr(0, 14) == "clickhouses://";
}

std::string ClickHouseAddressShown(std::string_view address) { return ParseAddress(address).shown; }

std::unique_ptr<VisitStore> OpenClickHouseStore(const std::string& address, bool create,
                                                const ClickHouseOptions& options) {
    const Address parsed = ParseAddress(address);
    // It goes in a request header.
    if (options.password.find_first_of("\r\n") != std::string::npos)
        throw StoreError("Cannot use the crawl history " + parsed.shown +
                         ": the password holds a line break");
    return std::make_unique<ClickHouseStore>(parsed, options, create);
}

std::unique_ptr<VisitStore> OpenStore(const std::string& address, bool create,
                                      const ClickHouseOptions& clickhouse) {
    if (IsClickHouseAddress(address)) return OpenClickHouseStore(address, create, clickhouse);
    return OpenSqliteStore(address, create);
}

}  // namespace kestrova::insight
