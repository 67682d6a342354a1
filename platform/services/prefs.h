#pragma once
// The persistent preference store: 32-bit ints, 32-bit floats and strings by key, kept in an SQLite file.
//
// Reads are served from an in-memory map and never touch the file; reading an existing int or float key with
// a string_view or a literal allocates nothing. Writes change the map at once and are queued; endFrame()
// writes the queue to the file in one transaction (at most one commit a frame, nothing at all when nothing
// was written). flush() commits and makes everything durable now; the destructor flushes.
//
// A process that dies at any moment (SIGKILL included) loses at most the writes not yet committed by
// endFrame() or flush(), and leaves a file that opens. A file that is not a readable store (damaged bytes,
// another program's database, this game's file with a broken table, an empty file beside a non-empty
// write-ahead log) is reported in the log, moved aside with its log to "<path>.corrupt-<N>" (the first free
// N; never deleted), and an empty store starts in a fresh file. A kill in the middle of a set-aside never
// leaves a log without its file; the next open finishes it.
//
// Nothing is ever lost without a word:
// - A store that this process cannot write (a read-only file or folder, a -wal or -shm file left by another
//   user) is reported when it opens, with the reason; the store then keeps its values in memory only
//   (cannotSave() says why) and leaves every file as it is.
// - Another program holding the file's lock (a backup, an SQLite browser) never makes a frame wait: the
//   frame's commit fails at once and the next frame tries again. flush() waits up to 2 s. Values still
//   unsaved when the store closes are reported with their number and the reason.
// - One game process per store: "<path>.lock" carries a kernel lock (dropped when the process ends, however
//   it ends) and the holder's process id; a second process is refused, the message naming both.
// - A store made by a newer version of the game (a higher format) is refused and left exactly as it is; an
//   older format is upgraded in place in one transaction, after a copy is kept as "<path>.format-<old>".
//
// One Prefs per file: a second open of the same file, in this process or another, is refused. All access is
// on the main thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tr {

class Prefs {
  public:
    // Opens the store at `path`, creating missing parent folders and the file. A file that holds no readable
    // store is set aside (see above) and the store starts empty; one that cannot be written opens in memory
    // only. Returns null, with an error line in the log naming the file and the reason, when the game must
    // not start on it: another process uses it, a newer version of the game made it, or no store can be
    // kept at `path` at all (folder not creatable, file not readable for lack of permission, path is a
    // folder, disk error, ...). A 0-byte file is an empty store.
    static std::unique_ptr<Prefs> open(std::string path);

    // $XDG_DATA_HOME/tiltrun/prefs.sqlite when XDG_DATA_HOME is an absolute path, otherwise
    // $HOME/.local/share/tiltrun/prefs.sqlite (HOME from the password database when unset).
    static std::string defaultPath();

    // The process-wide store that game code reads and writes. current() aborts with a message when none is
    // set. A store being destroyed while it is current unsets itself.
    static Prefs& current();
    static void setCurrent(Prefs* prefs);

    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    bool hasKey(std::string_view key) const;
    // A key that is missing, or holds a value of another kind, reads as the default.
    std::int32_t getInt(std::string_view key, std::int32_t def = 0) const;
    float getFloat(std::string_view key, float def = 0.f) const;
    std::string getString(std::string_view key, std::string_view def = "") const;

    // A write replaces whatever the key held, of any kind.
    void setInt(std::string_view key, std::int32_t value);
    void setFloat(std::string_view key, float value);
    void setString(std::string_view key, std::string_view value);
    void deleteKey(std::string_view key);
    void deleteAll();

    // Commits every write since the last commit in one transaction, without waiting for a lock. No-op (no
    // file access, no allocation) when nothing was written. A failed commit is logged (once for a run of
    // failures) and its writes stay queued for the next call.
    void endFrame();
    // Commits like endFrame(), waiting up to 2 s for a lock held elsewhere, and then makes every committed
    // write durable (it survives a power cut, not just a crash of the process). False, with a warning naming
    // how many values wait and why, when something is not saved yet.
    bool flush();

    // Why values are not saved to the file at all in this session, for the player; empty when they are.
    const std::string& cannotSave() const { return cannotSave_; }
    // Values written and not committed yet (every value written, when the store cannot save).
    std::size_t unsavedCount() const;

    // For crash tests: runs between the steps of moving a damaged file aside (0 before the first, 3 after the
    // last), where a test's child process kills itself.
    static void setSetAsideStepHook(std::function<void(int step)> hook);

    const std::string& path() const { return path_; }
    // Transactions committed since the store was opened; for diagnostics and tests.
    std::uint64_t commitCount() const { return commits_; }

  private:
    enum class Kind : std::uint8_t { Int = 1, Float = 2, String = 3, Deleted = 0 };

    struct Entry {
        Kind kind = Kind::Deleted;
        bool queued = false;
        std::int32_t i = 0;
        float f = 0.f;
        std::string s;
    };

    // Transparent hashing: a lookup by string_view does not build a std::string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    using Map = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

    Prefs(std::string path, sqlite3* db, int lockFd);
    static std::unique_ptr<Prefs> keepInMemory(std::string path, std::string reason,
                                               const std::string& detail, Map entries, int lockFd);
    bool flushCommitted();
    const Entry* find(std::string_view key) const;
    Entry& entryForWrite(std::string_view key);
    bool prepareStatements();
    // Reads every row into `out`; returns SQLITE_DONE or the failing result code with `error` set.
    static int loadEntries(sqlite3* db, const std::string& path, Map& out, std::string* error);
    bool commitQueued();

    std::string path_;
    sqlite3* db_ = nullptr; // null: the store cannot save, and keeps its values in memory
    int lockFd_ = -1;
    std::string cannotSave_;
    std::string saveFailure_; // why the last commit failed
    // The busy handler waits for a lock while this lies ahead.
    std::chrono::steady_clock::time_point waitUntil_{};
    bool flushGaveUp_ = false; // a flush waited out a lock and nothing was committed since
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* erase_ = nullptr;
    sqlite3_stmt* eraseAll_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;

    Map entries_;
    // Entries written since the last commit, in first-write order. Elements of an unordered_map keep their
    // address across rehashing, so these stay valid until the entry is erased (only at commit or deleteAll).
    std::vector<Map::value_type*> queue_;
    bool eraseAllQueued_ = false;
    bool commitFailing_ = false; // only the first of a run of failed commits is logged
    bool undurable_ = false;     // committed since the last flush
    std::uint64_t commits_ = 0;
};

// A bool array kept as int entries:
//   count:    "__count__" + key                      -> number of elements
//   element:  "__bool__" + "__elem__" + key + i      -> 1 for true, 0 for false (i in decimal, no padding)
// e.g. element 3 of "OBJ" is "__bool____elem__OBJ3". The game's own keys never start with two underscores.
// Writing leaves the elements of a longer array written earlier in place; they lie beyond the count and are
// never read. Reading gives `count` elements (none when the count is missing); element i is true exactly when
// its entry holds the int 1.
inline constexpr std::string_view kBoolArrayCountPrefix = "__count__";
inline constexpr std::string_view kBoolArrayBoolPrefix = "__bool__";
inline constexpr std::string_view kBoolArrayElementPrefix = "__elem__";
// A stored count above this is taken as damage: it is reported and the array reads as empty.
inline constexpr std::int32_t kBoolArrayMaxLength = 1 << 16;

void setBoolArray(Prefs& prefs, std::string_view key, const std::vector<bool>& values);
std::vector<bool> getBoolArray(Prefs& prefs, std::string_view key);

} // namespace tr
