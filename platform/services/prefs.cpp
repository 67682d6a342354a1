#include "platform/services/prefs.h"

#include "platform/core/compat.h" // std::bit_cast
#include "platform/core/log.h"

#include <sqlite3.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tr {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// On-disk form. application_id marks the file as ours ("Tilt"), so a database of another program is
// recognised even when it happens to have a table called prefs; user_version is the format of the table
// below.
//   prefs(key TEXT PRIMARY KEY, kind INTEGER, ivalue INTEGER, fvalue REAL, svalue TEXT) STRICT, WITHOUT ROWID
//   kind 1: int in ivalue; kind 2: float, its exact IEEE bits in ivalue and the readable value in fvalue
//   (SQLite stores a NaN REAL as NULL and -0.0 as the integer 0, so fvalue alone would not give the value
//   back); kind 3: string in svalue.
// WITHOUT ROWID keeps one b-tree keyed by the key instead of a table plus an index: half the pages per write.
// Format 1 had the same columns without STRICT, so another program could leave a value of the wrong type in a
// column; format 2 refuses such a write. A format-1 store is upgraded in place.
constexpr std::int32_t kApplicationId = 0x54696c74;
constexpr int kFormatVersion = 2;
constexpr int kOldestFormat = 1;
// How long a flush (and the quit) waits for a lock another program holds; a frame's commit never waits.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr int kMaxAside = 100000;

constexpr const char* kCreateSchema =
    "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL,"
    " ivalue INTEGER, fvalue REAL, svalue TEXT) STRICT, WITHOUT ROWID";
constexpr const char* kUpsert =
    "INSERT INTO prefs(key, kind, ivalue, fvalue, svalue) VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(key) DO "
    "UPDATE SET"
    " kind = excluded.kind, ivalue = excluded.ivalue, fvalue = excluded.fvalue, svalue = excluded.svalue";

Prefs* gCurrent = nullptr;
std::function<void(int)> gSetAsideStepHook;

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

// The busy handler of every connection: waits while the deadline it points at lies ahead. The frame's commit
// sets the deadline to now, so a lock held by another program costs it nothing; a flush sets it kLockWait
// ahead.
int waitForLock(void* deadline, int) {
    if (Clock::now() >= *static_cast<const Clock::time_point*>(deadline)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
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

bool exists(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

// The size of a file, or -1 when there is none.
std::int64_t sizeOf(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::string ownerOf(const struct stat& st) {
    const passwd* pw = ::getpwuid(st.st_uid);
    const std::string uid = "uid " + std::to_string(st.st_uid);
    return pw && pw->pw_name ? std::string(pw->pw_name) + ", " + uid : uid;
}

std::string folderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Empty when this process can write a store at `path` (the folder, for the log and the lock beside the file,
// and every file of the store that exists); otherwise why it cannot, for the player to read.
std::string writeProblem(const std::string& path) {
    const std::string folder = folderOf(path);
    struct stat st;
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return "the folder " + folder + " is on a read-only file system";
        const std::string owner = ::stat(folder.c_str(), &st) == 0 ? " (owned by " + ownerOf(st) + ")" : "";
        return "the folder " + folder + " is read-only for this user" + owner;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string name = path + suffix;
        if (::stat(name.c_str(), &st) != 0) continue;
        if (::faccessat(AT_FDCWD, name.c_str(), R_OK | W_OK, AT_EACCESS) == 0) continue;
        if (errno == EROFS) return "the file " + name + " is on a read-only file system";
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        if (*suffix && st.st_uid != ::geteuid())
            return "the file " + name + " was left by another user (" + ownerOf(st) +
                   ") and this user cannot write it";
        return "the file " + name + " is read-only (mode " + mode + ", owned by " + ownerOf(st) + ")";
    }
    return {};
}

// The store's lock, held for the life of the store: an flock on "<path>.lock". The kernel drops it when the
// process ends, however it ends, so a crash never leaves a stale lock. The file holds the id of the process
// that holds it, for the message that the next one shows.
class StoreLock {
  public:
    StoreLock() = default;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    int release() { return std::exchange(fd_, -1); }

    // False, with `refusal` set, when another process holds the lock. A lock file that cannot be made (a
    // read-only folder: nothing will be written then) leaves the store unlocked.
    bool take(const std::string& path, std::string* refusal) {
        const std::string name = path + ".lock";
        bool writable = true;
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) {
            writable = false;
            fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd_ < 0) return true;
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return true;
            *refusal = "it is in use by another game process (" + holder() +
                       "): only one game at a time can keep its progress in a store; close the other one, "
                       "or give this one another file with --prefs (the lock is held on " +
                       name + ")";
            return false;
        }
        if (writable) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
                // The lock holds all the same; only the next message names no process.
            }
        }
        return true;
    }

  private:
    std::string holder() const {
        char text[32] = {};
        const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
        const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
        if (pid <= 0) return "a process that has not written its id yet";
        std::string out = "process " + std::to_string(pid);
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string program;
        if (std::getline(comm, program) && !program.empty()) out += ", " + log::quoted(program, 40);
        return out;
    }

    int fd_ = -1;
};

struct Header {
    bool sqlite = false;
    std::uint32_t applicationId = 0;
    std::uint32_t format = 0;
};

// The fields of an SQLite header, read straight from the file so that a store this build must not touch is
// recognised before SQLite opens it.
Header readHeader(const std::string& path) {
    Header h;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return h;
    unsigned char bytes[100];
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof bytes) || std::memcmp(bytes, "SQLite format 3", 16) != 0) return h;
    auto be32 = [&](int at) {
        return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
    };
    h.sqlite = true;
    h.format = be32(60);
    h.applicationId = be32(68);
    return h;
}

std::string newerFormat(std::int64_t format) {
    return "it was made by a newer version of the game (format " + std::to_string(format) +
           "; this build reads " + std::to_string(kFormatVersion) +
           "); it is left exactly as it is, for the newer version to open";
}

enum class Verdict { Store, Older, Blank, NotAStore, Newer, Inaccessible };

struct Inspection {
    Verdict verdict = Verdict::Inaccessible;
    std::string reason;
    std::int64_t format = 0;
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

// Empty when the table of values has the columns this game reads, keyed by `key` alone; otherwise what is
// wrong with it.
std::string schemaProblem(sqlite3* db) {
    int rc = 0;
    Statement s = prepare(db, "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid", &rc);
    if (rc != SQLITE_OK) return "its table of values cannot be read (" + sqliteMessage(db, rc) + ")";
    static constexpr const char* expected[] = {"key", "kind", "ivalue", "fvalue", "svalue"};
    std::string found;
    bool matches = true;
    int columns = 0;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        const std::string column = name ? name : "";
        const bool key = sqlite3_column_int64(s.get(), 1) != 0;
        found += (columns ? ", " : "") + log::quoted(column, 40) + (key ? " (key)" : "");
        matches = matches && columns < 5 && column == expected[columns] && key == (columns == 0);
        ++columns;
    }
    if (rc != SQLITE_DONE) return "its table of values cannot be read (" + sqliteMessage(db, rc) + ")";
    if (columns == 0) return "it has no table of values";
    if (!matches || columns != 5)
        return "its table of values has the columns " + found +
               ", not key (the key), kind, ivalue, fvalue, svalue";
    return {};
}

// Decides what an existing, non-empty file holds, without writing to it.
Inspection inspect(sqlite3* db) {
    Inspection out;
    std::int64_t appId = 0;
    std::int64_t version = 0;
    if (!queryInt(db, "PRAGMA application_id", &appId, &out)) return out;
    if (!queryInt(db, "PRAGMA user_version", &version, &out)) return out;
    out.format = version;

    // A file cut short mid-page reads as zeros past its end, which the checks below cannot tell from data:
    // the store only ever writes whole pages, so a size that is not a whole number of pages is damage. (Pages
    // still in the log may make the file shorter than the page count says, so only the remainder is checked.)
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
        out.verdict = Verdict::NotAStore;
        out.reason = "integrity check failed: " + log::printable(result, 240);
        return out;
    }
    check.reset();

    std::int64_t schemaObjects = 0;
    if (!queryInt(db, "SELECT count(*) FROM sqlite_schema", &schemaObjects, &out)) return out;
    if (appId == 0 && schemaObjects == 0) {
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
    if (version > kFormatVersion) {
        out.verdict = Verdict::Newer;
        out.reason = newerFormat(version);
        return out;
    }
    if (version < kOldestFormat) {
        out.verdict = Verdict::NotAStore;
        out.reason = "store format " + std::to_string(version) + ", which no version of the game writes";
        return out;
    }
    if (std::string problem = schemaProblem(db); !problem.empty()) {
        out.verdict = Verdict::NotAStore;
        out.reason = std::move(problem);
        return out;
    }
    out.verdict = version < kFormatVersion ? Verdict::Older : Verdict::Store;
    return out;
}

// Why the file cannot be opened as it is although SQLite would open it: an empty or missing store file with a
// non-empty write-ahead log beside it. SQLite deletes such a log on the first read; it may hold every value.
std::string loneLogProblem(const std::string& path) {
    const std::int64_t log = sizeOf(path + "-wal");
    if (log <= 0) return {};
    const std::int64_t main = sizeOf(path);
    if (main < 0)
        return "there is no store file, only a write-ahead log of " + std::to_string(log) + " bytes";
    if (main == 0)
        return "the file is empty, but the write-ahead log beside it holds " + std::to_string(log) + " bytes";
    return {};
}

bool createSchema(sqlite3* db, std::string* error) {
    std::string sql = std::string("BEGIN IMMEDIATE; ") + kCreateSchema +
                      "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                      "; PRAGMA user_version = " + std::to_string(kFormatVersion) + "; COMMIT";
    if (exec(db, sql.c_str(), error)) return true;
    exec(db, "ROLLBACK");
    return false;
}

void fsyncFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Upgrades a store of an older format in place. A copy of the whole store (its log included) is kept first as
// "<path>.format-<old>" (or "...-2", "-3", ... when taken); then the table is rebuilt in one transaction, so
// a process killed at any moment leaves either the old store or the new one. Entries that hold no valid value
// (they read as missing in the old format too) are left out of the new table; the copy keeps them. Returns a
// description for the log, or an empty string with `error` set.
std::string upgrade(sqlite3* db, const std::string& path, std::int64_t from, std::string* error) {
    std::string copy = path + ".format-" + std::to_string(from);
    for (int n = 2; exists(copy) && n < kMaxAside; ++n)
        copy = path + ".format-" + std::to_string(from) + "-" + std::to_string(n);
    // Written under a temporary name and renamed once whole, so a copy under its final name is never partial.
    const std::string partial = copy + ".partial";
    ::unlink(partial.c_str());
    int rc = 0;
    {
        Statement vacuum = prepare(db, "VACUUM INTO ?1", &rc);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(vacuum.get(), 1, partial.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(vacuum.get());
        }
        if (rc != SQLITE_DONE) {
            *error = "no copy could be kept as " + copy + " (" + sqliteMessage(db, rc) + ")";
            ::unlink(partial.c_str());
            return {};
        }
    }
    fsyncFile(partial);
    if (::rename(partial.c_str(), copy.c_str()) != 0) {
        *error = "no copy could be kept as " + copy + " (" + std::strerror(errno) + ")";
        return {};
    }
    syncFolder(copy);

    std::int64_t before = 0;
    std::int64_t after = 0;
    Inspection ignored;
    const std::string sql =
        std::string("BEGIN IMMEDIATE; ") + std::string(kCreateSchema).replace(13, 5, "prefs_upgraded") +
        "; INSERT INTO prefs_upgraded(key, kind, ivalue, fvalue, svalue)"
        " SELECT key, kind, ivalue,"
        " CASE WHEN kind = 2 AND typeof(fvalue) IN ('real', 'integer') THEN fvalue END,"
        " CASE WHEN kind = 3 THEN svalue END FROM prefs WHERE typeof(key) = 'text' AND"
        " ((kind IN (1, 2) AND typeof(ivalue) = 'integer') OR (kind = 3 AND typeof(svalue) = 'text'));"
        " DROP TABLE prefs; ALTER TABLE prefs_upgraded RENAME TO prefs; PRAGMA user_version = " +
        std::to_string(kFormatVersion) + "; COMMIT";
    if (!queryInt(db, "SELECT count(*) FROM prefs", &before, &ignored) || !exec(db, sql.c_str(), error) ||
        !queryInt(db, "SELECT count(*) FROM prefs", &after, &ignored)) {
        if (error->empty()) *error = ignored.reason;
        exec(db, "ROLLBACK");
        *error = "it could not be upgraded (" + *error + "); a copy is kept as " + copy;
        return {};
    }
    std::string done = "it was upgraded from format " + std::to_string(from) + " to format " +
                       std::to_string(kFormatVersion) + "; a copy of it as it was is kept as " + copy;
    if (before > after)
        done += " (" + std::to_string(before - after) +
                " entries without a valid value were left out of the upgraded store; the copy keeps them)";
    return done;
}

std::string asideName(const std::string& path, int n) {
    return path + ".corrupt-" + std::to_string(n);
}

bool asideTaken(const std::string& aside) {
    return exists(aside) || exists(aside + "-wal") || exists(aside + "-journal");
}

void step(int n) {
    if (gSetAsideStepHook) gSetAsideStepHook(n);
}

// Moves the unreadable file, and a write-ahead log or journal that belongs to it, to "<path>.corrupt-<N>"
// (the first N under which none of them exists). `announce` gets what will be kept, for the log, before
// anything moves, so that a kill in the middle still leaves the report. False with `error` set on failure.
//
// The store file is first linked under its new name, then its logs are moved, then the old name is removed.
// A process killed between two steps leaves the store file under its old name and never a log without it;
// the next open sees the file's second name and finishes the job (finishSetAside). Where the file system has
// no hard links (or a policy refuses them), the logs are moved before the file: a kill in between leaves a
// log without its file only under the new name, where nothing reads or deletes it.
bool setAside(const std::string& path, const std::function<void(const std::string& kept)>& announce,
              std::string* error) {
    int n = 1;
    while (n < kMaxAside && asideTaken(asideName(path, n)))
        ++n;
    if (n == kMaxAside) {
        *error = "no free name " + path + ".corrupt-<N>";
        return false;
    }
    const std::string aside = asideName(path, n);
    const bool hasFile = exists(path);
    std::vector<const char*> logs;
    std::string kept = hasFile ? aside : std::string();
    for (const char* suffix : {"-wal", "-journal"}) {
        if (!exists(path + suffix)) continue;
        logs.push_back(suffix);
        kept += (kept.empty() ? "" : " with its log ") + aside + suffix;
    }
    announce(kept);
    bool linked = false;
    step(0);
    if (hasFile) {
        linked = ::link(path.c_str(), aside.c_str()) == 0;
        if (!linked && errno != EPERM && errno != EACCES && errno != ENOTSUP && errno != EOPNOTSUPP &&
            errno != EMLINK && errno != EXDEV) {
            *error = "could not link it as " + aside + ": " + std::strerror(errno);
            return false;
        }
    }
    step(1);
    for (const char* suffix : logs) {
        if (::rename((path + suffix).c_str(), (aside + suffix).c_str()) != 0) {
            *error =
                "could not rename " + path + suffix + " to " + aside + suffix + ": " + std::strerror(errno);
            return false;
        }
    }
    step(2);
    if (hasFile && (linked ? ::unlink(path.c_str()) : ::rename(path.c_str(), aside.c_str())) != 0) {
        *error = "could not move it to " + aside + ": " + std::strerror(errno);
        return false;
    }
    step(3);
    // The shared-memory index holds no data of its own; SQLite rebuilds it from the log.
    ::unlink((path + "-shm").c_str());
    syncFolder(path);
    return true;
}

// Finishes a set-aside that a killed process left half done: the store file still has its old name beside
// the new one. Logs what it did.
void finishSetAside(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) return;
    for (int n = 1; n < kMaxAside; ++n) {
        const std::string aside = asideName(path, n);
        struct stat other;
        if (::lstat(aside.c_str(), &other) != 0) {
            if (asideTaken(aside)) continue;
            return;
        }
        if (other.st_dev != st.st_dev || other.st_ino != st.st_ino) continue;
        std::string kept = aside;
        for (const char* suffix : {"-wal", "-journal"}) {
            if (exists(path + suffix) && !exists(aside + suffix) &&
                ::rename((path + suffix).c_str(), (aside + suffix).c_str()) == 0)
                kept += " with its log " + aside + suffix;
            else if (exists(aside + suffix))
                kept += " with its log " + aside + suffix;
        }
        if (::unlink(path.c_str()) != 0) return;
        ::unlink((path + "-shm").c_str());
        syncFolder(path);
        log::error(
            "Preference store " + path +
            " was not readable and was being set aside when the game stopped; that is finished now: it "
            "is kept as " +
            kept + ", and the game starts with an empty store");
        return;
    }
}

sqlite3* openWith(const std::string& name, int flags, const Clock::time_point* deadline, int* rcOut,
                  std::string* error) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    *rcOut = rc;
    if (rc != SQLITE_OK) {
        *error = sqliteMessage(db, rc);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, &waitForLock, const_cast<Clock::time_point*>(deadline));
    // Closing normally would checkpoint a log into the file, or delete a log it cannot use, before the pair
    // is inspected or set aside; the store proper switches this back on once the file is known to be its own.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return db;
}

// Opens (creating when asked) and configures the connection; null with `error` set on failure.
sqlite3* openConnection(const std::string& path, bool create, const Clock::time_point* deadline, int* rcOut,
                        std::string* error) {
    return openWith(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), deadline, rcOut, error);
}

// A file URI of `path`, for the flags SQLite only takes that way.
std::string fileUri(const std::string& path, std::string_view query) {
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri + "?" + std::string(query);
}

// Opens a store that this process cannot write, to read its values, creating no file beside it. With no log
// beside the file there is nothing but the file to read, and it is read as it lies; with a log, SQLite reads
// both through the shared-memory index beside them.
sqlite3* openForReading(const std::string& path, const Clock::time_point* deadline, std::string* error) {
    int rc = 0;
    if (exists(path + "-wal")) return openWith(path, SQLITE_OPEN_READONLY, deadline, &rc, error);
    return openWith(fileUri(path, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, deadline, &rc,
                    error);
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

std::string valueCount(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " value" : " values");
}

} // namespace

void Prefs::setSetAsideStepHook(std::function<void(int)> hook) {
    gSetAsideStepHook = std::move(hook);
}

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
    if (fs::exists(status) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return fail(std::string("the file cannot be read: ") + std::strerror(errno));

    StoreLock lock;
    std::string why;
    if (!lock.take(path, &why)) return fail(why);
    finishSetAside(path);
    if (const Header h = readHeader(path); h.sqlite &&
                                           h.applicationId == static_cast<std::uint32_t>(kApplicationId) &&
                                           h.format > kFormatVersion)
        return fail(newerFormat(h.format));

    // Another program (a backup, an SQLite browser) may hold a lock for a moment while the store opens.
    const Clock::time_point deadline = Clock::now() + kLockWait;
    Map loaded;
    if (std::string problem = writeProblem(path); !problem.empty()) {
        // Nothing is written, moved or created: the progress of this session stays in memory.
        std::string detail;
        if (std::string lone = loneLogProblem(path); !lone.empty()) {
            detail = "; it is not readable either (" + lone + ") and is left as it is";
        } else if (sizeOf(path) > 0) {
            sqlite3* db = openForReading(path, &deadline, &why);
            Inspection seen;
            seen.reason = why;
            if (db) seen = inspect(db);
            if (seen.verdict == Verdict::Newer) {
                closeDb(db);
                return fail(seen.reason);
            }
            if (seen.verdict == Verdict::Store || seen.verdict == Verdict::Older) {
                const int rc = loadEntries(db, path, loaded, &why);
                if (rc != SQLITE_DONE) detail = "; its values could not all be read (" + why + ")";
            } else if (seen.verdict != Verdict::Blank) {
                detail = "; its values could not be read (" + seen.reason + ") and it is left as it is";
            }
            closeDb(db);
        }
        return keepInMemory(std::move(path), std::move(problem), detail, std::move(loaded), lock.release());
    }

    sqlite3* db = nullptr;
    bool blank = false;
    std::string upgraded;
    int rc = 0;
    std::string error;
    for (int attempt = 0;; ++attempt) {
        Inspection seen;
        seen.verdict = Verdict::NotAStore;
        seen.reason = loneLogProblem(path);
        if (seen.reason.empty()) {
            // Every file goes through the same inspection, even a 0-byte one.
            db = openConnection(path, true, &deadline, &rc, &error);
            if (!db) return fail(error);
            if (sqlite3_db_readonly(db, "main") == 1) {
                // A refusal the checks above did not foresee (an access control list, a sealed file): what
                // the file holds is read, and nothing is written.
                const Inspection readable = inspect(db);
                if (readable.verdict == Verdict::Store || readable.verdict == Verdict::Older)
                    loadEntries(db, path, loaded, &why);
                closeDb(db);
                if (readable.verdict == Verdict::Newer) return fail(readable.reason);
                return keepInMemory(std::move(path), "SQLite can open the file only for reading", "",
                                    std::move(loaded), lock.release());
            }
            seen = inspect(db);
            if (seen.verdict == Verdict::Older) {
                upgraded = upgrade(db, path, seen.format, &error);
                if (upgraded.empty()) {
                    loadEntries(db, path, loaded, &why);
                    closeDb(db);
                    return keepInMemory(std::move(path),
                                        "its format " + std::to_string(seen.format) +
                                            " is older than this build's and " + error,
                                        "", std::move(loaded), lock.release());
                }
                seen.verdict = Verdict::Store;
            }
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
            if (seen.verdict == Verdict::Newer || seen.verdict == Verdict::Inaccessible)
                return fail(seen.reason);
        }
        if (attempt > 0) return fail("a fresh store is not readable either (" + seen.reason + ")");
        loaded.clear();
        const auto announce = [&](const std::string& kept) {
            log::error("Preference store " + path + " is not readable (" + seen.reason + "); it is kept as " +
                       kept + " and the game starts with an empty store");
        };
        if (!setAside(path, announce, &error)) return fail("setting it aside failed: " + error);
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
    if (!upgraded.empty()) log::info("Preference store " + path + ": " + upgraded);

    std::unique_ptr<Prefs> prefs(new Prefs(std::move(path), db, lock.release()));
    prefs->entries_ = std::move(loaded);
    if (!prefs->prepareStatements()) return nullptr;
    return prefs;
}

std::unique_ptr<Prefs> Prefs::keepInMemory(std::string path, std::string reason, const std::string& detail,
                                           Map entries, int lockFd) {
    log::error("Preference store " + path + " cannot be saved: " + reason + detail +
               ". The game goes on and keeps this session's progress in memory only; it is lost at quit");
    std::unique_ptr<Prefs> prefs(new Prefs(std::move(path), nullptr, lockFd));
    prefs->entries_ = std::move(entries);
    prefs->cannotSave_ = std::move(reason);
    return prefs;
}

Prefs::Prefs(std::string path, sqlite3* db, int lockFd) : path_(std::move(path)), db_(db), lockFd_(lockFd) {
    if (db_) sqlite3_busy_handler(db_, &waitForLock, &waitUntil_);
}

Prefs::~Prefs() {
    // A flush that already waited out a lock is not waited for again: the quit is bounded by one wait.
    if (db_ && flushGaveUp_)
        commitQueued();
    else
        flush();
    if (const std::size_t unsaved = unsavedCount(); unsaved > 0)
        log::error("Preference store " + path_ +
                   ": not saved, and lost with this quit: " + valueCount(unsaved) +
                   " written in this session (" + (cannotSave_.empty() ? saveFailure_ : cannotSave_) + ")");
    if (gCurrent == this) gCurrent = nullptr;
    for (sqlite3_stmt* s : {upsert_, erase_, eraseAll_, begin_, commit_, rollback_})
        sqlite3_finalize(s);
    // Closing the last connection checkpoints the log into the file and removes it.
    closeDb(db_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::size_t Prefs::unsavedCount() const {
    return queue_.size() + (eraseAllQueued_ ? 1 : 0);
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
            log::error("Preference store " + path + ": entry " + log::quoted(key) +
                       " holds no valid value (kind " + std::to_string(kind) + "); it reads as missing");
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
    if (!db_) return false;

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
        const bool locked = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        saveFailure_ = locked ? "another program holds the store's lock: " + sqliteMessage(db_, rc)
                              : sqliteMessage(db_, rc);
        if (sqlite3_get_autocommit(db_) == 0) run(rollback_);
        if (!commitFailing_)
            log::error("Preference store " + path_ + ": saving failed (" + saveFailure_ +
                       "); the values stay in memory and saving is retried every frame");
        commitFailing_ = true;
        return false;
    }
    if (commitFailing_) log::info("Preference store " + path_ + ": saving works again");
    commitFailing_ = false;
    flushGaveUp_ = false;
    saveFailure_.clear();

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
    // No waiting on the frame's path: a lock held elsewhere makes this commit fail at once, and the next
    // frame tries again.
    waitUntil_ = Clock::time_point();
    commitQueued();
}

bool Prefs::flush() {
    if (!db_) return unsavedCount() == 0;
    waitUntil_ = Clock::now() + kLockWait;
    const bool committed = commitQueued();
    if (!committed) {
        flushGaveUp_ = true;
        log::warning("Preference store " + path_ + ": not saved yet after waiting " +
                     std::to_string(kLockWait.count()) + " s: " + valueCount(unsavedCount()) + " (" +
                     saveFailure_ + "); saving is retried every frame");
    }
    const bool durable = flushCommitted();
    waitUntil_ = Clock::time_point();
    return committed && durable;
}

bool Prefs::flushCommitted() {
    if (!undurable_) return true;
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
        return false;
    }
    undurable_ = false;
    return true;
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
        log::error("Preference bool array " + log::quoted(key) +
                   " not saved: " + std::to_string(values.size()) + " elements, at most " +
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
        log::error("Preference bool array " + log::quoted(key) + " has an impossible length " +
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
