#include "platform/prefs.h"

#include "platform/compat.h" // std::bit_cast
#include "platform/log.h"

#include <sqlite3.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace tr {
namespace {

namespace fs = std::filesystem;

// On-disk form. application_id marks the file as ours ("Tilt"), so a database of another program is
// recognised even when it happens to have a table called prefs; user_version is the format of the table
// below.
//   prefs(key TEXT PRIMARY KEY, kind INTEGER, ivalue INTEGER, fvalue REAL, svalue TEXT) WITHOUT ROWID
//   kind 1: int in ivalue; kind 2: float, its exact IEEE bits in ivalue and the readable value in fvalue
//   (SQLite stores a NaN REAL as NULL and -0.0 as the integer 0, so fvalue alone would not give the value
//   back); kind 3: string in svalue.
// WITHOUT ROWID keeps one b-tree keyed by the key instead of a table plus an index: half the pages per write.
constexpr std::int32_t kApplicationId = 0x54696c74;
constexpr int kFormatVersion = 1;
constexpr int kBusyTimeoutMs = 200;

constexpr const char* kCreateSchema =
    "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL,"
    " ivalue INTEGER, fvalue REAL, svalue TEXT) WITHOUT ROWID";
constexpr const char* kUpsert =
    "INSERT INTO prefs(key, kind, ivalue, fvalue, svalue) VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key) DO "
    "UPDATE SET"
    " kind = excluded.kind, ivalue = excluded.ivalue, fvalue = excluded.fvalue, svalue = excluded.svalue";

Prefs* gCurrent = nullptr;

std::string sqliteMessage(sqlite3* db, int rc) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (msg.empty()) msg = sqlite3_errstr(rc);
    return msg;
}

// Result codes that mean the bytes of the file are not a store, as opposed to the file not being accessible.
bool meansDamagedFile(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT ||
           rc == SQLITE_IOERR_SHORT_READ;
}

bool exec(sqlite3* db, const char* sql, std::string* error = nullptr, int* rcOut = nullptr) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rcOut) *rcOut = rc;
    if (rc != SQLITE_OK && error) *error = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
}

struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement prepare(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* s = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return Statement(s);
}

void closeDb(sqlite3* db) {
    if (db && sqlite3_close(db) != SQLITE_OK)
        log::error("Preference store: closing the database failed: " + std::string(sqlite3_errmsg(db)));
}

// A rename or a new file is durable only once its folder is synced.
void syncFolder(const fs::path& file) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

enum class Verdict { Store, Blank, NotAStore, Inaccessible };

struct Inspection {
    Verdict verdict = Verdict::Inaccessible;
    std::string reason;
    std::int64_t schemaObjects = 0;
};

// Runs one single-value query; false when it fails, with the failure in `out`.
bool queryInt(sqlite3* db, const char* sql, std::int64_t* value, Inspection* out) {
    int rc = 0;
    Statement s = prepare(db, sql, &rc);
    if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        *value = sqlite3_column_int64(s.get(), 0);
        return true;
    }
    out->verdict = meansDamagedFile(rc) ? Verdict::NotAStore : Verdict::Inaccessible;
    out->reason = sqliteMessage(db, rc);
    return false;
}

// Decides what an existing, non-empty file holds, without writing to it.
Inspection inspect(sqlite3* db) {
    Inspection out;
    std::int64_t appId = 0;
    std::int64_t version = 0;
    if (!queryInt(db, "PRAGMA application_id", &appId, &out)) return out;
    if (!queryInt(db, "PRAGMA user_version", &version, &out)) return out;

    // A file cut short mid-page reads as zeros past its end, which the checks below cannot tell from data: the
    // store only ever writes whole pages, so a size that is not a whole number of pages is damage. (Pages still in
    // the log may make the file shorter than the page count says, so only the remainder is checked.)
    std::int64_t pageSize = 0;
    if (!queryInt(db, "PRAGMA page_size", &pageSize, &out)) return out;
    if (const char* file = sqlite3_db_filename(db, "main"); file && *file && pageSize > 0) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (!ec && size % static_cast<std::uintmax_t>(pageSize) != 0) {
            out.verdict = Verdict::NotAStore;
            out.reason = "the file is " + std::to_string(size) + " bytes, not a whole number of " +
                         std::to_string(pageSize) + "-byte pages: it was cut short";
            return out;
        }
    }

    int rc = 0;
    Statement check = prepare(db, "PRAGMA quick_check", &rc);
    if (rc == SQLITE_OK) rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW) {
        out.verdict = meansDamagedFile(rc) ? Verdict::NotAStore : Verdict::Inaccessible;
        out.reason = "integrity check could not run: " + sqliteMessage(db, rc);
        return out;
    }
    const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    std::string result = first ? first : "";
    if (result != "ok") {
        // The report can run to a hundred lines; the first few name the damage well enough.
        constexpr std::size_t kShown = 240;
        for (char& c : result)
            if (c == '\n') c = ';';
        if (result.size() > kShown) result.replace(kShown, std::string::npos, "...");
        out.verdict = Verdict::NotAStore;
        out.reason = "integrity check failed: " + result;
        return out;
    }
    check.reset();

    if (!queryInt(db, "SELECT count(*) FROM sqlite_schema", &out.schemaObjects, &out)) return out;
    if (appId == 0 && out.schemaObjects == 0) {
        // An SQLite file with nothing in it: what a crash during the very first open can leave. Nothing to
        // keep.
        out.verdict = Verdict::Blank;
        return out;
    }
    if (appId != kApplicationId) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08x", static_cast<unsigned>(appId));
        out.verdict = Verdict::NotAStore;
        out.reason = std::string("an SQLite database of another program (application id ") + id +
                     ", expected 0x" + "54696c74)";
        return out;
    }
    if (version != kFormatVersion) {
        out.verdict = Verdict::NotAStore;
        out.reason = "store format " + std::to_string(version) + ", this build reads format " +
                     std::to_string(kFormatVersion);
        return out;
    }
    out.verdict = Verdict::Store;
    return out;
}

bool createSchema(sqlite3* db, std::string* error) {
    std::string sql = std::string("BEGIN IMMEDIATE; ") + kCreateSchema +
                      "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                      "; PRAGMA user_version = " + std::to_string(kFormatVersion) + "; COMMIT";
    if (exec(db, sql.c_str(), error)) return true;
    exec(db, "ROLLBACK");
    return false;
}

// Moves the unreadable file (and a write-ahead log or journal that belongs to it) to "<path>.corrupt-<N>".
// Returns the new name, or an empty string with `error` set.
std::string setAside(const std::string& path, std::string* error) {
    std::error_code ec;
    for (int n = 1; n < 100000; ++n) {
        const std::string aside = path + ".corrupt-" + std::to_string(n);
        bool taken = false;
        for (const char* suffix : {"", "-wal", "-journal"}) {
            taken = taken || fs::exists(fs::symlink_status(aside + suffix, ec));
        }
        if (taken) continue;
        fs::rename(path, aside, ec);
        if (ec) {
            *error = "could not rename it to " + aside + ": " + ec.message();
            return {};
        }
        // A stale log left next to a fresh file would be replayed into it.
        for (const char* suffix : {"-wal", "-journal"}) {
            if (!fs::exists(fs::symlink_status(path + suffix, ec))) continue;
            fs::rename(path + suffix, aside + suffix, ec);
            if (ec) {
                *error = "could not rename " + path + suffix + " to " + aside + suffix + ": " + ec.message();
                return {};
            }
        }
        // The shared-memory index holds no data of its own; SQLite rebuilds it from the log.
        fs::remove(path + "-shm", ec);
        syncFolder(path);
        return aside;
    }
    *error = "no free name " + path + ".corrupt-<N>";
    return {};
}

// Opens (creating when asked) and configures the connection; null with `error` set on failure.
sqlite3* openConnection(const std::string& path, bool create, int* rcOut, std::string* error) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    *rcOut = rc;
    if (rc != SQLITE_OK) {
        *error = sqliteMessage(db, rc);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

void appendIndex(std::string& out, std::size_t i) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, i);
    out.append(digits, r.ptr);
}

std::string boolArrayCountKey(std::string_view key) {
    std::string k;
    k.reserve(kBoolArrayCountPrefix.size() + key.size());
    k.append(kBoolArrayCountPrefix).append(key);
    return k;
}

} // namespace

std::unique_ptr<Prefs> Prefs::open(std::string path) {
    auto fail = [&path](const std::string& why) {
        log::error("Preference store " + path + " cannot be opened: " + why);
        return std::unique_ptr<Prefs>();
    };
    if (path.empty()) return fail("the path is empty");

    const fs::path file(path);
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            return fail("could not create the folder " + file.parent_path().string() + ": " + ec.message());
    }
    const fs::file_status status = fs::status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) return fail("it is not a regular file");

    // Every file goes through the same inspection, even a 0-byte one: after a crash early in a store's life
    // its data may still be only in the write-ahead log beside it.
    sqlite3* db = nullptr;
    Map loaded;
    bool blank = false;
    int rc = 0;
    std::string error;
    for (int attempt = 0;; ++attempt) {
        db = openConnection(path, true, &rc, &error);
        if (!db) return fail(error);
        // Closing normally would checkpoint a log into the file, or delete a log it cannot use, before the
        // pair is set aside; the store proper switches this back on below.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        Inspection seen = inspect(db);
        if (seen.verdict == Verdict::Store) {
            rc = loadEntries(db, path, loaded, &error);
            if (rc != SQLITE_DONE) {
                seen.verdict = meansDamagedFile(rc) ? Verdict::NotAStore : Verdict::Inaccessible;
                seen.reason = "reading the entries failed: " + error;
            }
        }
        if (seen.verdict == Verdict::Store || seen.verdict == Verdict::Blank) {
            blank = seen.verdict == Verdict::Blank;
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            break;
        }
        closeDb(db);
        if (seen.verdict == Verdict::Inaccessible) return fail(seen.reason);
        if (attempt > 0) return fail("a fresh store is not readable either (" + seen.reason + ")");
        loaded.clear();
        const std::string aside = setAside(path, &error);
        if (aside.empty())
            return fail("it is not a readable preference store (" + seen.reason + ") and " + error);
        log::error("Preference store " + path + " is not readable (" + seen.reason + "); it was kept as " +
                   aside + " and the game starts with an empty store");
    }
    // WAL: a commit appends to the log, so a process killed mid-commit leaves the previous state readable,
    // and a commit costs one write instead of a journal copy. synchronous=NORMAL syncs only at checkpoints: a
    // commit that returned survives the death of the process (its bytes are in the OS), only a power cut may
    // lose the latest ones; flush() covers that case with a checkpoint.
    if (!exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", &error, &rc) ||
        (blank && !createSchema(db, &error))) {
        closeDb(db);
        return fail(error);
    }
    if (blank) syncFolder(file);

    std::unique_ptr<Prefs> prefs(new Prefs(std::move(path), db));
    prefs->entries_ = std::move(loaded);
    if (!prefs->prepareStatements()) return nullptr;
    return prefs;
}

Prefs::Prefs(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}

Prefs::~Prefs() {
    flush();
    if (gCurrent == this) gCurrent = nullptr;
    for (sqlite3_stmt* s : {upsert_, erase_, eraseAll_, begin_, commit_, rollback_})
        sqlite3_finalize(s);
    // Closing the last connection checkpoints the log into the file and removes it.
    closeDb(db_);
}

bool Prefs::prepareStatements() {
    struct {
        sqlite3_stmt** slot;
        const char* sql;
    } const statements[] = {
        {&upsert_, kUpsert},
        {&erase_, "DELETE FROM prefs WHERE key = ?1"},
        {&eraseAll_, "DELETE FROM prefs"},
        {&begin_, "BEGIN IMMEDIATE"},
        {&commit_, "COMMIT"},
        {&rollback_, "ROLLBACK"},
    };
    for (const auto& s : statements) {
        const int rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.slot, nullptr);
        if (rc != SQLITE_OK) {
            log::error("Preference store " + path_ + " cannot be opened: " + sqliteMessage(db_, rc));
            return false;
        }
    }
    return true;
}

int Prefs::loadEntries(sqlite3* db, const std::string& path, Map& out, std::string* error) {
    int rc = 0;
    Statement rows = prepare(db, "SELECT key, kind, ivalue, svalue FROM prefs", &rc);
    if (rc != SQLITE_OK) {
        *error = sqliteMessage(db, rc);
        return rc;
    }
    sqlite3_stmt* s = rows.get();
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        std::string key(keyText ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        const std::int64_t kind = sqlite3_column_int64(s, 1);
        const bool intValue = sqlite3_column_type(s, 2) == SQLITE_INTEGER;
        const std::int64_t i = sqlite3_column_int64(s, 2);
        Entry e;
        if (kind == static_cast<int>(Kind::Int) && intValue && i >= INT32_MIN && i <= INT32_MAX) {
            e.kind = Kind::Int;
            e.i = static_cast<std::int32_t>(i);
        } else if (kind == static_cast<int>(Kind::Float) && intValue && i >= 0 && i <= UINT32_MAX) {
            e.kind = Kind::Float;
            e.f = std::bit_cast<float>(static_cast<std::uint32_t>(i));
        } else if (kind == static_cast<int>(Kind::String) && sqlite3_column_type(s, 3) == SQLITE_TEXT) {
            e.kind = Kind::String;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
            e.s.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 3)));
        } else {
            // Left in the file untouched: a later write of the key replaces it.
            log::error("Preference store " + path + ": entry \"" + key + "\" holds no valid value (kind " +
                       std::to_string(kind) + "); it reads as missing");
            continue;
        }
        out.insert_or_assign(std::move(key), std::move(e));
    }
    if (rc != SQLITE_DONE) *error = sqliteMessage(db, rc);
    return rc;
}

const Prefs::Entry* Prefs::find(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.kind == Kind::Deleted) return nullptr;
    return &it->second;
}

Prefs::Entry& Prefs::entryForWrite(std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) it = entries_.emplace(std::string(key), Entry{}).first;
    if (!it->second.queued) {
        it->second.queued = true;
        queue_.push_back(&*it);
    }
    return it->second;
}

bool Prefs::hasKey(std::string_view key) const {
    return find(key) != nullptr;
}

std::int32_t Prefs::getInt(std::string_view key, std::int32_t def) const {
    const Entry* e = find(key);
    return e && e->kind == Kind::Int ? e->i : def;
}

float Prefs::getFloat(std::string_view key, float def) const {
    const Entry* e = find(key);
    return e && e->kind == Kind::Float ? e->f : def;
}

std::string Prefs::getString(std::string_view key, std::string_view def) const {
    const Entry* e = find(key);
    return e && e->kind == Kind::String ? e->s : std::string(def);
}

void Prefs::setInt(std::string_view key, std::int32_t value) {
    Entry& e = entryForWrite(key);
    e.kind = Kind::Int;
    e.i = value;
    e.s.clear();
}

void Prefs::setFloat(std::string_view key, float value) {
    Entry& e = entryForWrite(key);
    e.kind = Kind::Float;
    e.f = value;
    e.s.clear();
}

void Prefs::setString(std::string_view key, std::string_view value) {
    Entry& e = entryForWrite(key);
    e.kind = Kind::String;
    e.s.assign(value);
}

void Prefs::deleteKey(std::string_view key) {
    if (!find(key)) return;
    // Kept as a tombstone until the commit has removed the row.
    Entry& e = entryForWrite(key);
    e.kind = Kind::Deleted;
    e.s = std::string();
}

void Prefs::deleteAll() {
    entries_.clear();
    queue_.clear();
    eraseAllQueued_ = true;
}

bool Prefs::commitQueued() {
    if (queue_.empty() && !eraseAllQueued_) return true;

    auto run = [](sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc;
    };
    int rc = run(begin_);
    if (rc == SQLITE_DONE && eraseAllQueued_) rc = run(eraseAll_);
    for (std::size_t n = 0; n < queue_.size() && rc == SQLITE_DONE; ++n) {
        const auto& [key, e] = *queue_[n];
        sqlite3_stmt* s = e.kind == Kind::Deleted ? erase_ : upsert_;
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (e.kind != Kind::Deleted) {
            sqlite3_bind_int(s, 2, static_cast<int>(e.kind));
            switch (e.kind) {
            case Kind::Int:
                sqlite3_bind_int64(s, 3, e.i);
                sqlite3_bind_null(s, 4);
                sqlite3_bind_null(s, 5);
                break;
            case Kind::Float:
                sqlite3_bind_int64(s, 3, std::bit_cast<std::uint32_t>(e.f));
                if (std::isnan(e.f))
                    sqlite3_bind_null(s, 4);
                else
                    sqlite3_bind_double(s, 4, e.f);
                sqlite3_bind_null(s, 5);
                break;
            case Kind::String:
                sqlite3_bind_null(s, 3);
                sqlite3_bind_null(s, 4);
                sqlite3_bind_text(s, 5, e.s.data(), static_cast<int>(e.s.size()), SQLITE_STATIC);
                break;
            case Kind::Deleted:
                break;
            }
        }
        rc = run(s);
        sqlite3_clear_bindings(s);
    }
    if (rc == SQLITE_DONE) rc = run(commit_);
    if (rc != SQLITE_DONE) {
        const std::string why = sqliteMessage(db_, rc);
        if (sqlite3_get_autocommit(db_) == 0) run(rollback_);
        if (!commitFailing_)
            log::error("Preference store " + path_ + ": saving failed (" + why +
                       "); the values stay in memory and saving is retried every frame");
        commitFailing_ = true;
        return false;
    }
    if (commitFailing_) log::info("Preference store " + path_ + ": saving works again");
    commitFailing_ = false;

    for (auto* item : queue_) {
        if (item->second.kind == Kind::Deleted)
            entries_.erase(entries_.find(item->first));
        else
            item->second.queued = false;
    }
    queue_.clear();
    eraseAllQueued_ = false;
    undurable_ = true;
    ++commits_;
    return true;
}

void Prefs::endFrame() {
    commitQueued();
}

void Prefs::flush() {
    commitQueued();
    if (!undurable_) return;
    // Durability: with synchronous=NORMAL a WAL commit is not synced. synchronous=FULL would sync on every
    // commit, i.e. every frame that writes; switching it on only for flush() would miss the commits of
    // earlier frames when nothing is queued now. A FULL checkpoint instead syncs the log, copies every
    // committed page into the main file and syncs that: afterwards everything committed is on disk in the
    // main file, whatever the earlier frames did. It also keeps the log short. With this process as the only
    // connection it never waits.
    int logFrames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_FULL, &logFrames, &copied);
    if (rc != SQLITE_OK) {
        log::warning("Preference store " + path_ + ": flushing to disk failed (" + sqliteMessage(db_, rc) +
                     "); committed values are kept and flushed again next time");
        return;
    }
    undurable_ = false;
}

std::string Prefs::defaultPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : ".";
        }
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "tiltrun" / "prefs.sqlite").string();
}

Prefs& Prefs::current() {
    if (!gCurrent) {
        std::fputs(
            "fatal: no current preference store: call Prefs::setCurrent with an opened store before game "
            "code reads or writes preferences\n",
            stderr);
        std::fflush(stderr);
        std::abort();
    }
    return *gCurrent;
}

void Prefs::setCurrent(Prefs* prefs) {
    gCurrent = prefs;
}

void setBoolArray(Prefs& prefs, std::string_view key, const std::vector<bool>& values) {
    if (values.size() > static_cast<std::size_t>(kBoolArrayMaxLength)) {
        log::error("Preference bool array \"" + std::string(key) +
                   "\" not saved: " + std::to_string(values.size()) + " elements, at most " +
                   std::to_string(kBoolArrayMaxLength) + " are kept");
        return;
    }
    prefs.setInt(boolArrayCountKey(key), static_cast<std::int32_t>(values.size()));
    std::string element;
    element.append(kBoolArrayBoolPrefix).append(kBoolArrayElementPrefix).append(key);
    const std::size_t stem = element.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        element.resize(stem);
        appendIndex(element, i);
        prefs.setInt(element, values[i] ? 1 : 0);
    }
}

std::vector<bool> getBoolArray(Prefs& prefs, std::string_view key) {
    const std::int32_t count = prefs.getInt(boolArrayCountKey(key), 0);
    if (count < 0 || count > kBoolArrayMaxLength) {
        log::error("Preference bool array \"" + std::string(key) + "\" has an impossible length " +
                   std::to_string(count) + "; it reads as empty");
        return {};
    }
    std::vector<bool> values(static_cast<std::size_t>(count));
    std::string element;
    element.append(kBoolArrayBoolPrefix).append(kBoolArrayElementPrefix).append(key);
    const std::size_t stem = element.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        element.resize(stem);
        appendIndex(element, i);
        values[i] = prefs.getInt(element, 0) == 1;
    }
    return values;
}

} // namespace tr
