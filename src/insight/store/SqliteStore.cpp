// The crawl history in a SQLite file (see VisitStore.h; the schema is in the README). Every
// value from a log goes into a bound parameter, never into the text of a statement. WAL mode, so
// that a reader is not held up by an import; one transaction per source.
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Catalogue.h"
#include "DayHour.h"
#include "IntegerMath.h"
#include "Parallel.h"
#include "StoreImport.h"
#include "StringCounts.h"
#include "VisitStore.h"

namespace kestrova::insight {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE sources (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  text_lines INTEGER NOT NULL,
  head_bytes INTEGER NOT NULL,
  head_hash INTEGER NOT NULL,
  imported_to INTEGER NOT NULL,
  records INTEGER NOT NULL,
  malformed INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  log_lines INTEGER NOT NULL,
  judged INTEGER NOT NULL,
  status_logged INTEGER NOT NULL,
  time_taken_logged INTEGER NOT NULL,
  visits INTEGER NOT NULL,
  first INTEGER,
  last INTEGER,
  log_tz INTEGER NOT NULL,
  tail_visit INTEGER,
  imported_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX sources_head ON sources (head_bytes, head_hash);
CREATE TABLE urls (
  id INTEGER PRIMARY KEY,
  stem TEXT NOT NULL,
  query TEXT NOT NULL,
  UNIQUE (stem, query)
);
CREATE TABLE visits (
  id INTEGER PRIMARY KEY,
  time INTEGER,
  source INTEGER NOT NULL,
  site TEXT NOT NULL,
  engine TEXT NOT NULL,
  bot TEXT,
  client TEXT NOT NULL,
  url INTEGER,
  status INTEGER,
  sub_status INTEGER,
  bytes INTEGER,
  time_taken INTEGER,
  device TEXT,
  local_time INTEGER NOT NULL
);
CREATE INDEX visits_time ON visits (time);
CREATE TABLE verdicts (
  client TEXT NOT NULL,
  engine TEXT NOT NULL,
  verdict TEXT NOT NULL,
  reason TEXT,
  found TEXT NOT NULL,
  PRIMARY KEY (client, engine, found)
);
)sql";

class Database;

// A prepared statement; parameters count from 1, columns from 0.
class Statement {
  public:
    Statement(Database& db, const char* sql);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, std::int64_t value) {
        Check(sqlite3_bind_int64(stmt_, i, value));
        return *this;
    }
    Statement& Bind(int i, std::string_view text) {
        Check(sqlite3_bind_text(stmt_, i, text.empty() ? "" : text.data(),
                                static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int i, const std::optional<std::int64_t>& value) {
        Check(value ? sqlite3_bind_int64(stmt_, i, *value) : sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // Text that stays as it is until the statement has run: not copied.
    Statement& BindStatic(int i, std::string_view text) {
        Check(sqlite3_bind_text(stmt_, i, text.empty() ? "" : text.data(),
                                static_cast<int>(text.size()), SQLITE_STATIC));
        return *this;
    }
    Statement& BindNull(int i) {
        Check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // True while a row is there.
    bool Step();
    // Steps to the end and makes the statement ready for new parameters.
    void Run() {
        while (Step()) {
        }
        Reset();
    }
    // Runs a statement whose every parameter is bound again before the next run.
    void RunRebound() {
        while (Step()) {
        }
        sqlite3_reset(stmt_);
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool Null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::optional<std::int64_t> MaybeInt(int col) const {
        return Null(col) ? std::nullopt : std::optional<std::int64_t>(Int(col));
    }
    std::string_view Text(int col) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                    : std::string_view{};
    }

  private:
    void Check(int rc);
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
  public:
    Database(const std::string& path, bool create) : path_(path) {
        // No mutex of SQLite's own: a connection is used by one thread at a time (an import's
        // writer thread only while the importing thread waits for it).
        const int flags =
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail();
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 30000);  // another import holds the write lock
    }
    ~Database() { sqlite3_close_v2(db_); }

    [[noreturn]] void Fail() const {
        Fail(db_ ? sqlite3_errmsg(db_) : "out of memory");
    }
    [[noreturn]] void Fail(const std::string& why) const {
        throw StoreError("Cannot use the crawl history " + path_ + ": " + why);
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
    }
    std::int64_t LastId() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t Changes() const { return sqlite3_changes64(db_); }
    sqlite3* Handle() const { return db_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

Statement::Statement(Database& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
        SQLITE_OK)
        db.Fail();
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    db_.Fail();
}

void Statement::Check(int rc) {
    if (rc != SQLITE_OK) db_.Fail();
}

std::int64_t QueryInt(Database& db, const char* sql) {
    Statement statement(db, sql);
    return statement.Step() ? statement.Int(0) : 0;
}

// Runs `work` in a transaction begun by `begin` ("BEGIN" to read, "BEGIN IMMEDIATE" to write):
// committed when it returns, rolled back when it throws.
template <typename Work>
void InTransaction(Database& db, const char* begin, Work&& work) {
    db.Exec(begin);
    try {
        work();
    } catch (...) {
        db.Exec("ROLLBACK");
        throw;
    }
    db.Exec("COMMIT");
}

// Sets up the file: a new one gets the schema, one of this version is used as it is, anything
// else is refused.
void Prepare(Database& db, bool create) {
    const std::int64_t version = QueryInt(db, "PRAGMA user_version");
    if (version > StoreVersion)
        throw StoreError("Cannot use the crawl history " + db.Path() +
                         ": it was written by a newer Kestrova (store version " +
                         std::to_string(version) + "; this one reads version " +
                         std::to_string(StoreVersion) + ")");
    if (version == 0) {
        if (QueryInt(db, "SELECT count(*) FROM sqlite_schema") != 0 || !create)
            throw StoreError("Cannot use the crawl history " + db.Path() +
                             ": it is not a Kestrova crawl history");
        // 16 KiB pages: fewer B-tree pages to split and write per visit (an import 5-10 % faster
        // than with 4 KiB). Only a new file takes it.
        db.Exec("PRAGMA page_size = 16384");
        InTransaction(db, "BEGIN IMMEDIATE", [&db] {
            if (QueryInt(db, "PRAGMA user_version") != 0) return;  // made meanwhile by another
            db.Exec(kSchema);
            db.Exec(("PRAGMA user_version = " + std::to_string(StoreVersion)).c_str());
        });
    }
    Statement wal(db, "PRAGMA journal_mode = WAL");
    wal.Run();
    db.Exec("PRAGMA synchronous = NORMAL");
    // A source's pages stay in memory until its commit rather than being spilled and read back:
    // up to 64 MiB.
    db.Exec("PRAGMA cache_size = -65536");
}

// The visits of the source being imported are written by a thread of their own, batch by
// batch, while the importing thread reads on: reading and SQLite take about as long each. The
// connection is used by one of them at a time: the writer thread runs only between Begin and
// the Commit or Rollback that wait for it. Ids are given out by the importing thread (the
// transaction holds the write lock, so no one else adds visits).
class VisitPipe {
  public:
    struct Queued {
        std::int64_t id = 0;
        StoredVisit visit;
    };
    // Its first `size` entries; the others keep their strings' room for the next use.
    struct Batch {
        std::vector<Queued> visits;
        std::size_t size = 0;
    };
    static constexpr std::size_t BatchSize = 4096;
    static constexpr std::size_t BatchesQueued = 4;

    // Starts the thread that hands each batch to `write(const Queued* visits, std::size_t count)`.
    template <typename WriteFn>
    void Start(WriteFn write) {
        Abandon();  // a source not ended (none should be)
        error_ = nullptr;
        stop_ = false;
        filling_.size = 0;
        thread_ = std::thread([this, write] { Run(write); });
    }
    // Adds a copy of `visit`; throws what the writer thread threw.
    void Add(const StoredVisit& visit, std::int64_t id) {
        if (filling_.size == BatchSize) Hand();
        if (filling_.size == filling_.visits.size()) filling_.visits.emplace_back();
        Queued& queued = filling_.visits[filling_.size++];
        queued.id = id;
        queued.visit = visit;
    }
    // Waits for every visit added to be written, then for the thread to end; throws what the
    // writer thread threw.
    void Finish() {
        if (!thread_.joinable()) return;
        if (filling_.size > 0) Hand();
        Stop();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }
    // Drops what is not written yet and ends the thread.
    void Abandon() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            queued_.clear();
        }
        filling_.size = 0;
        Stop();
        error_ = nullptr;
    }
    ~VisitPipe() { Abandon(); }

  private:
    void Hand() {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return queued_.size() < BatchesQueued || error_; });
        if (error_) {
            lock.unlock();
            Stop();
            std::rethrow_exception(std::exchange(error_, nullptr));
        }
        Batch next;
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        next.size = 0;
        queued_.push_back(std::move(filling_));
        filling_ = std::move(next);
        ready_.notify_one();
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }
    template <typename WriteFn>
    void Run(const WriteFn& write) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !queued_.empty() || stop_; });
            if (queued_.empty()) return;  // stopped, and everything written
            Batch batch = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            space_.notify_one();
            std::exception_ptr error;
            try {
                write(batch.visits.data(), batch.size);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            spare_.push_back(std::move(batch));
            if (error) {
                error_ = error;
                queued_.clear();
                space_.notify_one();
                ready_.wait(lock, [this] { return stop_; });
                return;
            }
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<Batch> queued_;
    std::vector<Batch> spare_;
    Batch filling_;
    std::exception_ptr error_;
    bool stop_ = false;
};

// Visits added by one statement: a 64th of the work of starting and ending one per visit. New
// URLs likewise, while the store's URLs are all known (see allUrls_).
constexpr std::size_t VisitRows = 64;
constexpr std::size_t UrlRows = 64;

class SqliteStore final : public WrittenStore {
  public:
    SqliteStore(const std::string& path, bool create) : db_(path, create) {
        Prepare(db_, create);
    }
    ~SqliteStore() override { pipe_.Abandon(); }

    Summary Summarize(const SummaryOptions& options) override;
    void FetchesByUrl(const SummaryOptions& options, std::optional<std::size_t> row,
                      const std::function<void(const UrlFetch&)>& each) override;
    StoreInfo Info() override;
    std::int64_t Prune(std::int64_t beforeDay) override;
    void AddVerdicts(const std::vector<StoredVerdict>& verdicts) override;
    bool HasVerdicts() override;
    std::vector<VerdictHits> VerdictShares(const Summary& summary) override;

  private:
    // With `readers` connections at once; none when another connection committed while they
    // began.
    std::optional<Summary> Summarize(const SummaryOptions& options, std::size_t readers);
    std::optional<KnownSource> Begin(std::string_view head) override;
    std::int64_t Write(const StoredVisit& visit) override;
    void Commit(const SourceEnd& end) override;
    void Rollback() override;
    std::int64_t UrlId(const std::string& stem, const std::string& query);
    void AddNewUrls();
    void Insert(const VisitPipe::Queued* visits, std::size_t count);
    void BindVisit(Statement& insert, int first, const VisitPipe::Queued& queued);
    void StartWriting();
    void Finish(const SourceEnd& end);
    // Forgets the URLs interned: their ids are no longer known to be the store's.
    void ForgetUrls();

    Database db_;
    // insertVisits_ adds VisitRows visits at once, insertVisit_ one (the rest of a batch);
    // insertUrls_ UrlRows new URLs with their ids, insertNewUrl_ one.
    std::optional<Statement> insertVisits_, insertVisit_, findUrl_, insertUrl_, insertUrls_,
        insertNewUrl_;
    // Interned URLs: stem and query (joined by a NUL, which no line holds) -> id.
    StringCounts<std::int64_t> urlIds_;
    std::string urlKey_;
    // True while urlIds_ holds every URL of the store (its table was empty when they were
    // forgotten): a URL not there is new, and is added without being looked up.
    bool allUrls_ = false;
    // PRAGMA data_version when the URLs were last checked: it changes when another connection
    // commits (its import or prune may have added or removed URLs); -1 to check them again.
    std::int64_t dataVersion_ = -1;
    // While allUrls_: the id of the next new URL, and the new URLs not added yet (the first
    // newUrlCount_ of newUrls_; the others keep their strings' room).
    struct NewUrl {
        std::int64_t id = 0;
        std::string stem, query;
    };
    std::int64_t nextUrlId_ = 0;
    std::vector<NewUrl> newUrls_;
    std::size_t newUrlCount_ = 0;
    std::int64_t source_ = 0;  // the source being imported
    std::int64_t deleted_ = 0;  // its visits deleted (the unended last line of before)
    bool inTransaction_ = false;
    std::int64_t nextId_ = 0;  // the id of the next visit written
    VisitPipe pipe_;
};

std::optional<KnownSource> SqliteStore::Begin(std::string_view head) {
    db_.Exec("BEGIN IMMEDIATE");
    inTransaction_ = true;
    deleted_ = 0;
    if (const std::int64_t version = QueryInt(db_, "PRAGMA data_version"); version != dataVersion_) {
        ForgetUrls();
        allUrls_ = QueryInt(db_, "SELECT NOT EXISTS (SELECT 1 FROM urls)") != 0;
        dataVersion_ = version;
    }
    // The longest head imported before that starts this text.
    Statement lengths(db_, "SELECT DISTINCT head_bytes FROM sources WHERE head_bytes <= ?1 "
                           "ORDER BY head_bytes DESC");
    lengths.Bind(1, static_cast<std::int64_t>(head.size()));
    Statement find(db_, "SELECT id, text_lines, imported_to, tail_visit FROM sources "
                        "WHERE head_bytes = ?1 AND head_hash = ?2");
    while (lengths.Step()) {
        const auto length = static_cast<std::size_t>(lengths.Int(0));
        find.Bind(1, static_cast<std::int64_t>(length))
            .Bind(2, static_cast<std::int64_t>(HeadHash(head.substr(0, length))));
        if (!find.Step()) {
            find.Reset();
            continue;
        }
        source_ = find.Int(0);
        const KnownSource known{find.Int(1), find.Int(2)};
        if (const auto tail = find.MaybeInt(3)) {
            Statement drop(db_, "DELETE FROM visits WHERE id = ?1");
            drop.Bind(1, *tail).Run();
            deleted_ = db_.Changes();
        }
        StartWriting();
        return known;
    }
    Statement insert(db_,
                     "INSERT INTO sources (name, text_lines, head_bytes, head_hash, imported_to, "
                     "records, malformed, lines, log_lines, judged, status_logged, "
                     "time_taken_logged, visits, log_tz, imported_at) "
                     "VALUES ('', 0, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0)");
    insert.Run();
    source_ = db_.LastId();
    StartWriting();
    return std::nullopt;
}

void SqliteStore::StartWriting() {
    nextId_ = QueryInt(db_, "SELECT coalesce(max(id), 0) + 1 FROM visits");
    nextUrlId_ = QueryInt(db_, "SELECT coalesce(max(id), 0) + 1 FROM urls");
    newUrlCount_ = 0;
    pipe_.Start([this](const VisitPipe::Queued* visits, std::size_t count) { Insert(visits, count); });
}

void SqliteStore::ForgetUrls() {
    urlIds_ = {};
    allUrls_ = false;
    dataVersion_ = -1;
}

// On the writer thread.
std::int64_t SqliteStore::UrlId(const std::string& stem, const std::string& query) {
    urlKey_.assign(stem);
    urlKey_.push_back('\0');
    urlKey_.append(query);
    std::int64_t& id = urlIds_[urlKey_];  // 0 the first time: ids start at 1
    if (id != 0) return id;
    if (!findUrl_) {
        findUrl_.emplace(db_, "SELECT id FROM urls WHERE stem = ?1 AND query = ?2");
        insertUrl_.emplace(db_, "INSERT INTO urls (stem, query) VALUES (?1, ?2)");
    }
    if (allUrls_) {
        // New to the store: added with others, UrlRows at a time.
        id = nextUrlId_++;
        if (newUrlCount_ == newUrls_.size()) newUrls_.emplace_back();
        NewUrl& added = newUrls_[newUrlCount_++];
        added.id = id;
        added.stem.assign(stem);
        added.query.assign(query);
        if (newUrlCount_ == UrlRows) AddNewUrls();
        return id;
    }
    findUrl_->BindStatic(1, stem).BindStatic(2, query);
    if (findUrl_->Step()) id = findUrl_->Int(0);
    findUrl_->Reset();
    if (id != 0) return id;
    insertUrl_->BindStatic(1, stem).BindStatic(2, query).Run();
    id = db_.LastId();
    return id;
}

// The new URLs held by UrlId: UrlRows at a time, the rest one by one.
void SqliteStore::AddNewUrls() {
    if (!insertUrls_) {
        std::string sql = "INSERT OR ROLLBACK INTO urls (id, stem, query) VALUES (?, ?, ?)";
        insertNewUrl_.emplace(db_, sql.c_str());
        for (std::size_t row = 1; row < UrlRows; ++row) sql += ", (?, ?, ?)";
        insertUrls_.emplace(db_, sql.c_str());
    }
    Statement& insert = newUrlCount_ == UrlRows ? *insertUrls_ : *insertNewUrl_;
    const std::size_t rows = newUrlCount_ == UrlRows ? UrlRows : 1;
    for (std::size_t i = 0; i < newUrlCount_; i += rows) {
        for (std::size_t row = 0; row < rows; ++row) {
            const NewUrl& url = newUrls_[i + row];
            const int first = static_cast<int>(row) * 3;
            insert.Bind(first + 1, url.id).BindStatic(first + 2, url.stem).BindStatic(first + 3, url.query);
        }
        insert.RunRebound();
    }
    newUrlCount_ = 0;
}

std::int64_t SqliteStore::Write(const StoredVisit& visit) {
    pipe_.Add(visit, nextId_);
    return nextId_++;
}

// The columns of a visit, in the order BindVisit binds them. OR ROLLBACK: a statement that
// fails ends the source's transaction, as the import does with any error, so SQLite keeps no
// statement journal to undo the rows of a statement that fails half way (with 64 rows it
// would copy every page they change to a temporary file first).
constexpr const char* kVisitColumns =
    "INSERT OR ROLLBACK INTO visits (time, source, site, engine, bot, client, url, status, sub_status, bytes, "
    "time_taken, device, local_time, id) VALUES ";
constexpr int kVisitParameters = 14;

// The INSERT of `rows` visits.
std::string InsertVisitsSql(std::size_t rows) {
    std::string sql = kVisitColumns;
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "(" : ", (";
        for (int i = 0; i < kVisitParameters; ++i) sql += i == 0 ? "?" : ", ?";
        sql += ')';
    }
    return sql;
}

// On the writer thread: the parameters first + 1 to first + kVisitParameters of `insert`. The
// text is bound without a copy: the batch keeps it until the statement has run.
void SqliteStore::BindVisit(Statement& insert, int first, const VisitPipe::Queued& queued) {
    const StoredVisit& visit = queued.visit;
    insert.Bind(first + 1, visit.time).Bind(first + 2, source_).BindStatic(first + 3, visit.site);
    insert.BindStatic(first + 4, RowId(visit.row));
    if (visit.row == OtherRow)
        insert.BindStatic(first + 5, visit.otherName);
    else
        insert.BindNull(first + 5);
    insert.BindStatic(first + 6, visit.address);
    if (visit.urlLogged)
        insert.Bind(first + 7, UrlId(visit.url, visit.query));
    else
        insert.BindNull(first + 7);
    insert.Bind(first + 8, visit.status).Bind(first + 9, visit.subStatus).Bind(first + 10, visit.bytes);
    insert.Bind(first + 11,
                visit.timeTaken ? std::optional<std::int64_t>(*visit.timeTaken) : std::nullopt);
    if (visit.mobile)
        insert.BindStatic(first + 12, std::string_view(*visit.mobile ? "mobile" : "pc"));
    else
        insert.BindNull(first + 12);
    insert.Bind(first + 13, std::int64_t{visit.localTime ? 1 : 0}).Bind(first + 14, queued.id);
}

// On the writer thread: VisitRows at a time, what is left of the batch one by one.
void SqliteStore::Insert(const VisitPipe::Queued* visits, std::size_t count) {
    if (!insertVisits_) {
        insertVisits_.emplace(db_, InsertVisitsSql(VisitRows).c_str());
        insertVisit_.emplace(db_, InsertVisitsSql(1).c_str());
    }
    std::size_t i = 0;
    for (; count - i >= VisitRows; i += VisitRows) {
        for (std::size_t row = 0; row < VisitRows; ++row)
            BindVisit(*insertVisits_, static_cast<int>(row) * kVisitParameters, visits[i + row]);
        insertVisits_->RunRebound();
    }
    for (; i < count; ++i) {
        BindVisit(*insertVisit_, 0, visits[i]);
        insertVisit_->RunRebound();
    }
}

void SqliteStore::Commit(const SourceEnd& end) {
    try {
        pipe_.Finish();
        Finish(end);
    } catch (...) {
        Rollback();  // a write or the commit failed (a full disk): nothing of the source stays
        throw;
    }
}

void SqliteStore::Finish(const SourceEnd& end) {
    Statement update(db_,
                     "UPDATE sources SET name = ?2, text_lines = ?3, head_bytes = ?4, head_hash = ?5, "
                     "imported_to = ?6, records = ?7, malformed = ?8, lines = ?9, log_lines = ?10, "
                     "judged = ?11, status_logged = ?12, time_taken_logged = ?13, "
                     "visits = visits - ?14 + ?15, first = min(coalesce(first, ?16), ?16), "
                     "last = max(coalesce(last, ?17), ?17), log_tz = ?18, tail_visit = ?19, "
                     "imported_at = ?20 WHERE id = ?1");
    update.Bind(1, source_).Bind(2, end.name).Bind(3, end.lines);
    update.Bind(4, static_cast<std::int64_t>(end.head.size()))
        .Bind(5, static_cast<std::int64_t>(HeadHash(end.head)));
    update.Bind(6, end.importedTo).Bind(7, end.counts.lines).Bind(8, end.counts.malformed);
    update.Bind(9, end.counts.nonEmpty).Bind(10, end.counts.logLines);
    update.Bind(11, std::int64_t{end.counts.judged ? 1 : 0})
        .Bind(12, std::int64_t{end.counts.statusLogged ? 1 : 0})
        .Bind(13, std::int64_t{end.counts.timeTakenLogged ? 1 : 0});
    update.Bind(14, deleted_).Bind(15, end.written);
    // min(x, NULL) is NULL: a source without dated visits keeps what it had.
    if (end.first)
        update.Bind(16, end.first).Bind(17, end.last);
    else
        update.BindNull(16).BindNull(17);
    update.Bind(18, std::int64_t{end.logTzMinutes}).Bind(19, end.tailVisit);
    update.Bind(20, static_cast<std::int64_t>(std::time(nullptr)));
    update.Run();
    if (newUrlCount_ > 0) AddNewUrls();
    db_.Exec("COMMIT");
    inTransaction_ = false;
}

void SqliteStore::Rollback() {
    pipe_.Abandon();
    if (!inTransaction_) return;
    inTransaction_ = false;
    ForgetUrls();  // ids given out in the transaction are void
    // A full disk may have rolled the transaction back already (SQLite may on SQLITE_FULL):
    // then the error that said so is the one to report, not a failed ROLLBACK.
    if (sqlite3_get_autocommit(db_.Handle()) == 0) db_.Exec("ROLLBACK");
}

namespace {

// What changes whenever an import or a prune commits: the sources' counts and the last visit.
// Connections that read the same one read the same moment of the store.
std::string StoreMoment(Database& db) {
    Statement moment(db, "SELECT count(*), total(visits), total(records), total(imported_to), "
                         "max(imported_at), (SELECT max(id) FROM visits) FROM sources");
    std::string text;
    if (moment.Step())
        for (int col = 0; col < 6; ++col) text.append(moment.Text(col)).push_back(' ');
    return text;
}

// Visits of a summary from which it is read by several connections at once.
constexpr std::int64_t kParallelVisits = 10000;

// The URLs by id, stem and query: views of the texts the readers read them into, one each.
struct UrlTable {
    std::vector<std::pair<std::string_view, std::string_view>> byId;
    std::vector<std::string> texts;
};

// A stored visit as the summary counts it; its views are of `visits`' row and of `urls`.
void ReadVisit(const Statement& visits, const UrlTable& urls, int tzOffsetMinutes, Database& db,
               Visit& visit) {
    if (const auto time = visits.MaybeInt(0)) {
        // Stored in UTC; the summary shifts the others by its offset itself.
        visit.localTime = visits.Int(8) != 0;
        const std::int64_t t = *time + (visit.localTime ? std::int64_t{tzOffsetMinutes} * 60 : 0);
        visit.day = FloorDiv(t, 86400);
        visit.second = static_cast<int>(t - *visit.day * 86400);
    }
    const std::string_view engine = visits.Text(1);
    visit.row = RowById(engine);
    if (visit.row >= OtherRow) {  // "other", or a row this catalogue does not have
        visit.otherName = visits.Null(2) ? engine : visits.Text(2);
        visit.row = OtherRow;
    }
    if (!visits.Null(3)) visit.mobile = visits.Text(3) == "mobile";
    visit.address = visits.Text(4);
    if (const auto url = visits.MaybeInt(5)) {
        const auto id = static_cast<std::size_t>(*url);
        if (id >= urls.byId.size() || urls.byId[id].first.data() == nullptr)
            db.Fail("a visit names URL " + std::to_string(id) + ", which the store does not have");
        visit.url = urls.byId[id].first;
        visit.query = urls.byId[id].second;
    }
    visit.status = visits.MaybeInt(6);
    if (const auto ms = visits.MaybeInt(7)) visit.timeTaken = static_cast<std::uint32_t>(*ms);
    visit.site = visits.Text(9);
}

}  // namespace

Summary SqliteStore::Summarize(const SummaryOptions& options) {
    // A store of this machine is read by a connection per core, each a slice of the range: the
    // summary of a month of a big site counts millions of visits.
    const std::size_t readers = db_.Path() == ":memory:" || db_.Path().empty() ? 1 : WorkerCount();
    // Another connection may commit between the moments the readers begin: they then read
    // again, and after a few tries one connection reads it all.
    for (int attempt = 0; attempt < 3 && readers > 1; ++attempt)
        if (std::optional<Summary> summary = Summarize(options, readers)) return std::move(*summary);
    return std::move(*Summarize(options, 1));
}

std::optional<Summary> SqliteStore::Summarize(const SummaryOptions& options, std::size_t readers) {
    std::optional<std::int64_t> low, high;  // [low, high) in UTC seconds
    if (options.range) {
        low = DayStartUtc(options.range->first, options.tzOffsetMinutes);
        high = DayStartUtc(options.range->last + 1, options.tzOffsetMinutes);
    }
    // The range's parameters: ?1 true when it is open, ?2 and ?3 its ends.
    const auto bindRange = [open = !low && !high, &low, &high](Statement& statement) {
        statement.Bind(1, std::int64_t{open ? 1 : 0}).Bind(2, low).Bind(3, high);
    };
    Summarizer summarizer(options);
    // Read transactions, so that the sources and the visits are of one moment.
    std::vector<std::unique_ptr<Database>> others;
    // A read transaction has nothing to keep: ended as it is, whatever came before.
    const auto endReading = [this, &others] {
        for (const std::unique_ptr<Database>& other : others)
            if (sqlite3_get_autocommit(other->Handle()) == 0)
                sqlite3_exec(other->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        if (sqlite3_get_autocommit(db_.Handle()) == 0)
            sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    };
    db_.Exec("BEGIN");
    try {
        const std::string moment = StoreMoment(db_);
        Statement sources(db_,
                          "SELECT name, records, malformed, lines, log_lines, judged, "
                          "status_logged, time_taken_logged, visits FROM sources WHERE head_bytes >= 0 "
                          "AND (?1 OR ((?2 IS NULL OR last >= ?2) AND (?3 IS NULL OR first < ?3))) "
                          "ORDER BY id");
        bindRange(sources);
        std::int64_t stored = 0;  // visits of the sources with visits in the range
        while (sources.Step()) {
            stored += sources.Int(8);
            InputCounts counts;
            counts.lines = sources.Int(1);
            counts.malformed = sources.Int(2);
            counts.nonEmpty = sources.Int(3);
            counts.logLines = sources.Int(4);
            counts.judged = sources.Int(5) != 0;
            counts.statusLogged = sources.Int(6) != 0;
            counts.timeTakenLogged = sources.Int(7) != 0;
            summarizer.AddCounted(std::string(sources.Text(0)), counts);
        }
        // A few visits are read sooner by one connection than by several.
        if (stored < kParallelVisits) readers = 1;
        // The slices: equal spans of time, a few per reader so that none waits long for the
        // last; without a range the span of the stored times, and the undated visits apart.
        struct Slice {
            std::optional<std::int64_t> from, to;  // none: the undated visits
        };
        std::vector<Slice> slices;
        std::optional<std::int64_t> first = low, last = high;
        if (!low) {
            Statement span(db_, "SELECT min(time), max(time) + 1 FROM visits");
            if (span.Step()) {
                first = span.MaybeInt(0);
                last = span.MaybeInt(1);
            }
            slices.push_back({});
        }
        if (first && last && *first < *last) {
            const std::int64_t count = readers == 1 ? 1 : static_cast<std::int64_t>(readers) * 4;
            const std::int64_t width = std::max<std::int64_t>(1, (*last - *first + count - 1) / count);
            for (std::int64_t from = *first; from < *last; from += width)
                slices.push_back({from, std::min(*last, from + width)});
        }
        for (std::size_t i = 1; i < readers; ++i) {
            others.push_back(std::make_unique<Database>(db_.Path(), false));
            others.back()->Exec("BEGIN");
            if (StoreMoment(*others.back()) != moment) {  // a commit came between
                endReading();
                return std::nullopt;
            }
        }
        const auto connection = [this, &others](std::size_t reader) -> Database& {
            return reader == 0 ? db_ : *others[reader - 1];
        };
        // The URLs by id, read once rather than looked up for every visit; by each reader a part.
        UrlTable urls;
        urls.byId.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, QueryInt(db_, "SELECT max(id) FROM urls")) + 1));
        urls.texts.resize(readers);
        RunInParallel(readers, readers, [&](std::size_t reader) {
            const std::size_t per = (urls.byId.size() + readers - 1) / readers;
            Statement part(connection(reader), "SELECT id, stem, query FROM urls WHERE id >= ?1 AND id < ?2");
            part.Bind(1, static_cast<std::int64_t>(reader * per)).Bind(2, static_cast<std::int64_t>((reader + 1) * per));
            std::string& text = urls.texts[reader];
            // Id, where the stem starts, its length and the query's, which follows it.
            std::vector<std::array<std::size_t, 4>> read;
            while (part.Step()) {
                const auto id = static_cast<std::size_t>(part.Int(0));
                if (id >= urls.byId.size()) continue;
                read.push_back({id, text.size(), part.Text(1).size(), part.Text(2).size()});
                text.append(part.Text(1)).append(part.Text(2));
            }
            // The views once the text is whole.
            for (const auto& [id, at, stem, query] : read)
                urls.byId[id] = {std::string_view(text).substr(at, stem), std::string_view(text).substr(at + stem, query)};
        });
        // Each reader hands the visits of the slices it takes to the summary.
        std::atomic<std::size_t> nextSlice{0};
        const auto read = [&](std::size_t reader, const std::function<void(const Visit&)>& add) {
            Database& db = connection(reader);
            // A slice is read through the index on time; its ends are bound, so that the index is
            // used (an OR of a parameter would keep SQLite from it).
            Statement dated(db, "SELECT time, engine, bot, device, client, url, status, "
                                "time_taken, local_time, site FROM visits WHERE time >= ?1 AND time < ?2");
            Statement undated(db, "SELECT time, engine, bot, device, client, url, status, "
                                  "time_taken, local_time, site FROM visits WHERE time IS NULL");
            for (std::size_t i; (i = nextSlice.fetch_add(1)) < slices.size();) {
                Statement& visits = slices[i].from ? dated : undated;
                if (slices[i].from) visits.Bind(1, *slices[i].from).Bind(2, *slices[i].to);
                while (visits.Step()) {
                    Visit visit;
                    ReadVisit(visits, urls, options.tzOffsetMinutes, db, visit);
                    add(visit);
                }
                visits.Reset();
            }
        };
        if (readers == 1)
            read(0, [&summarizer](const Visit& visit) { summarizer.AddVisit(visit); });
        else
            summarizer.AddVisits(readers, read);
        endReading();
    } catch (...) {
        endReading();
        throw;
    }
    return summarizer.Finish();
}

void SqliteStore::FetchesByUrl(const SummaryOptions& options, std::optional<std::size_t> row,
                               const std::function<void(const UrlFetch&)>& each) {
    std::optional<std::int64_t> low, high;  // [low, high) in UTC seconds, as Summarize
    if (options.range) {
        low = DayStartUtc(options.range->first, options.tzOffsetMinutes);
        high = DayStartUtc(options.range->last + 1, options.tzOffsetMinutes);
    }
    // The latest fetch is the one with the largest time * 4096 + FetchStatusRank(status): with
    // a single max() SQLite takes the bare column status from that row.
    Statement fetches(db_,
                      "SELECT u.stem, u.query, g.engine, g.hits, g.latest, g.status FROM ("
                      "SELECT url, engine, count(*) AS hits, max(time * 4096 + CASE WHEN status "
                      "IS NULL THEN 0 ELSE min(max(status, -1), 2046) + 2 END) AS latest, status "
                      "FROM visits WHERE url IS NOT NULL AND (?4 IS NULL OR engine = ?4) AND "
                      "(?1 OR ((?2 IS NULL OR time >= ?2) AND (?3 IS NULL OR time < ?3))) "
                      "GROUP BY url, engine) g JOIN urls u ON u.id = g.url");
    fetches.Bind(1, std::int64_t{!low && !high ? 1 : 0}).Bind(2, low).Bind(3, high);
    if (row)
        fetches.Bind(4, RowId(*row));
    else
        fetches.BindNull(4);
    InTransaction(db_, "BEGIN", [&] {
        while (fetches.Step()) {
            UrlFetch fetch;
            fetch.stem = fetches.Text(0);
            fetch.query = fetches.Text(1);
            fetch.row = std::min(RowById(fetches.Text(2)), OtherRow);
            fetch.hits = fetches.Int(3);
            if (const auto latest = fetches.MaybeInt(4)) {
                fetch.lastTime = FloorDiv(*latest, 4096) + std::int64_t{options.tzOffsetMinutes} * 60;
                fetch.lastStatus = fetches.MaybeInt(5);
            }
            each(fetch);
        }
    });
}

StoreInfo SqliteStore::Info() {
    StoreInfo info;
    info.path = db_.Path();
    InTransaction(db_, "BEGIN", [&] {
        info.visits = QueryInt(db_, "SELECT count(*) FROM visits");
        Statement span(db_, "SELECT min(time), max(time) FROM visits");
        if (span.Step()) {
            if (const auto first = span.MaybeInt(0)) info.first = FloorDiv(*first, 86400);
            if (const auto last = span.MaybeInt(1)) info.last = FloorDiv(*last, 86400);
        }
        Statement sources(db_, "SELECT name, text_lines, records, visits, imported_at FROM sources "
                               "WHERE head_bytes >= 0 ORDER BY id");
        while (sources.Step())
            info.sources.push_back({std::string(sources.Text(0)), sources.Int(1), sources.Int(2),
                                    sources.Int(3), sources.Int(4)});
    });
    return info;
}

std::int64_t SqliteStore::Prune(std::int64_t beforeDay) {
    std::int64_t removed = 0;
    InTransaction(db_, "BEGIN IMMEDIATE", [&] {
        Statement prune(db_, "DELETE FROM visits WHERE time < ?1");
        prune.Bind(1, beforeDay * 86400).Run();
        removed = db_.Changes();
        db_.Exec("DELETE FROM urls WHERE id NOT IN (SELECT url FROM visits WHERE url IS NOT NULL)");
        // What is left of each source, in one pass over the visits.
        db_.Exec("CREATE TEMP TABLE kept (source INTEGER PRIMARY KEY, visits INTEGER, "
                 "first INTEGER, last INTEGER)");
        db_.Exec("INSERT INTO temp.kept SELECT source, count(*), min(time), max(time) FROM visits "
                 "GROUP BY source");
        db_.Exec("UPDATE sources SET "
                 "visits = coalesce((SELECT visits FROM temp.kept WHERE source = sources.id), 0), "
                 "first = (SELECT first FROM temp.kept WHERE source = sources.id), "
                 "last = (SELECT last FROM temp.kept WHERE source = sources.id), "
                 "tail_visit = (SELECT id FROM visits WHERE visits.id = sources.tail_visit)");
        db_.Exec("DROP TABLE temp.kept");
    });
    ForgetUrls();
    return removed;
}

void SqliteStore::AddVerdicts(const std::vector<StoredVerdict>& verdicts) {
    InTransaction(db_, "BEGIN IMMEDIATE", [&] {
        Statement insert(db_, "INSERT OR REPLACE INTO verdicts (client, engine, verdict, reason, "
                              "found) VALUES (?1, ?2, ?3, ?4, ?5)");
        for (const StoredVerdict& verdict : verdicts) {
            insert.Bind(1, verdict.address).Bind(2, RowId(verdict.engine));
            insert.Bind(3, VerdictName(verdict.verdict)).Bind(4, ReasonCodeName(verdict.reason));
            insert.Bind(5, std::string_view(FormatDay(verdict.found)));
            insert.Run();
        }
    });
}

bool SqliteStore::HasVerdicts() {
    return QueryInt(db_, "SELECT EXISTS (SELECT 1 FROM verdicts)") != 0;
}

std::vector<VerdictHits> SqliteStore::VerdictShares(const Summary& summary) {
    // The verdict of the latest day of each engine and address (SQLite takes the bare column
    // from the row of the max()).
    LatestVerdicts latest;
    Statement verdicts(db_, "SELECT engine, client, verdict, max(found) FROM verdicts "
                            "GROUP BY engine, client");
    while (verdicts.Step())
        latest.emplace(std::pair(RowById(verdicts.Text(0)), std::string(verdicts.Text(1))),
                       StoredVerdictOf(verdicts.Text(2)));
    return HitsByVerdict(summary, latest);
}

}  // namespace

std::unique_ptr<VisitStore> OpenSqliteStore(const std::string& path, bool create) {
    // No count of SQLite's memory use, which takes a global mutex on every allocation. Only
    // possible before SQLite starts; later calls are refused by SQLite and change nothing.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    std::error_code error;
    if (!create && !std::filesystem::exists(path, error))
        throw StoreError("No crawl history at " + path + " (kestrova-cli import makes one)");
    if (create) {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, error);
    }
    return std::make_unique<SqliteStore>(path, create);
}

std::string DefaultStorePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/share";
    }
    return base + "/kestrova/history.sqlite3";
}

}  // namespace kestrova::insight
