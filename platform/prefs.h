#pragma once
// The persistent preference store: 32-bit ints, 32-bit floats and strings by key, kept in an SQLite file.
//
// Reads are served from an in-memory map and never touch the file; reading an existing int or float key with
// a string_view or a literal allocates nothing. Writes change the map at once and are queued; endFrame()
// writes the queue to the file in one transaction (at most one commit a frame, nothing at all when nothing
// was written). flush() commits and makes everything durable now; the destructor flushes.
//
// A process that dies at any moment (SIGKILL included) loses at most the writes not yet committed by
// endFrame() or flush(), and leaves a file that opens. A file that is not a readable store is reported in the
// log, renamed aside to
// "<path>.corrupt-<N>" (the first free N; never deleted), and an empty store starts in a fresh file.
//
// One Prefs per file per process: two stores on the same file would each keep their own copy in memory.
// All access is on the main thread.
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
    // store is set aside (see above) and the store starts empty. Returns null, with an error line in the log
    // naming the file and the reason, only when no store can be kept at `path` at all (folder not creatable,
    // file not readable for lack of permission, path is a folder, disk error, ...). A 0-byte file is an empty
    // store.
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

    // Commits every write since the last commit in one transaction. No-op (no file access, no allocation)
    // when nothing was written. A failed commit is logged and its writes stay queued for the next call.
    void endFrame();
    // Commits like endFrame() and then makes every committed write durable (it survives a power cut, not just
    // a crash of the process).
    void flush();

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

    Prefs(std::string path, sqlite3* db);
    const Entry* find(std::string_view key) const;
    Entry& entryForWrite(std::string_view key);
    bool prepareStatements();
    // Reads every row into `out`; returns SQLITE_DONE or the failing result code with `error` set.
    static int loadEntries(sqlite3* db, const std::string& path, Map& out, std::string* error);
    bool commitQueued();

    std::string path_;
    sqlite3* db_ = nullptr;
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
