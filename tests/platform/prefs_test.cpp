/*
 * Tests a key-value preference store kept in an SQLite file, from single values up to a writer
 * process killed at random moments. Most tests get a temporary folder from the fixture, open a
 * store in it, write, close or flush, and then look at the result through a new store object, a
 * raw SQLite connection or the file's bytes. A log capture set up before an open collects the
 * lines which that open must, or must not, write. The crash test forks a helper program, reads the
 * batch numbers it prints through a pipe, kills it, and checks the store against formulas that
 * derive its contents from the last batch number alone.
 */
#include "platform/services/prefs.h"
#include "tests/support/file_bytes.h"

#include "platform/core/log.h"
#include "platform/core/random.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tr {
namespace {

namespace fs = std::filesystem;

using tilt_test::readBytes;
using tilt_test::writeBytes;

// Runs SQL on a file through a connection of its own, as another program would.
void runSql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT leaves this function only; the calling test carries on with the file as it
    // is.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    // sqlite3_exec runs the statements separated by semicolons in order and stops at the first
    // that fails. msg stays null on success, and sqlite3_free accepts null.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << " in: " << sql;
    sqlite3_free(msg);
    sqlite3_close(db);
}

// The value columns are optional so that an SQL NULL stays distinct from a stored 0 or an empty
// text.
struct RawRow {
    std::int64_t kind = 0;
    std::optional<std::int64_t> ivalue;
    std::optional<std::string> svalue;
};

// The rows as they are in the file right now, read through a second connection.
std::map<std::string, RawRow> rawRows(const fs::path& path) {
    std::map<std::string, RawRow> rows;
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, instead of being created empty
    // and read as a store with no rows.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        // SQLite normally hands out a connection even when opening fails. It must be closed too,
        // but only after its error message has been read.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, kind, ivalue, svalue FROM prefs", -1, &s, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(s) == SQLITE_ROW) {
            RawRow row;
            row.kind = sqlite3_column_int64(s, 1);
            // sqlite3_column_int64 turns NULL into 0, so the column type is asked first.
            if (sqlite3_column_type(s, 2) != SQLITE_NULL) row.ivalue = sqlite3_column_int64(s, 2);
            // The length comes from SQLite and not from a terminator, so a text with a nul byte
            // inside is copied whole.
            if (sqlite3_column_type(s, 3) != SQLITE_NULL)
                row.svalue = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(s, 3)));
            rows[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = row;
        }
    }
    // The statement has to go before the connection, because sqlite3_close refuses to close while
    // one is open. After a failed prepare the pointer is null, which finalize ignores.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// Keeps the Error level alone, so lines of other levels do not count in the tests that compare the
// number of errors.
std::vector<std::string> errorLines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.level == LogLevel::Error) out.push_back(line.text);
    return out;
}

// Builds the text for failure messages, one log line per row.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Gives each test a folder of its own and removes it afterwards with whatever is left inside.
// Stores held in local variables of a test body are already destroyed when TearDown runs, so their
// last writes happen before the folder goes.
class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the
        // string holds the real folder name only after the call.
        std::string pattern = (fs::temp_directory_path() / "prefs_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The overload with an error code keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Only joins the path and creates nothing, so "a/b/c/prefs.sqlite" names a file whose folders
    // do not exist yet.
    fs::path file(std::string_view name) const { return dir_ / name; }

    // Records a non-fatal failure and still returns the null pointer, because a fatal ASSERT
    // cannot be used in a function that returns a value. A test that goes on to use the store
    // needs its own ASSERT_TRUE.
    static std::unique_ptr<Prefs> openOk(const fs::path& path) {
        auto prefs = Prefs::open(path.string());
        EXPECT_NE(prefs, nullptr) << "could not open " << path;
        return prefs;
    }

    // Searches subfolders as well, so files set aside beside a nested store, such as the one in
    // the crash test, are found too.
    std::vector<fs::path> setAsideFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
        return out;
    }

    fs::path dir_;
};

// ---------------------------------------------------------------------------------------------------------------
// Values

using Value = std::variant<std::int32_t, float, std::string>;

// The type held by the variant decides which setter writes the entry and which getter must return
// it.
struct ValueCase {
    std::string key;
    Value value;
};

const std::vector<ValueCase>& valueCases() {
    // The text with a nul inside is given its length, 3, since construction from the bare literal
    // would stop at the nul. The unicode literal is split before "d" because a hex escape takes in
    // all hex digits that follow it, and "d" is one.
    static const std::vector<ValueCase> cases = {
        {"TotalCoins", 1234},
        {"min", std::numeric_limits<std::int32_t>::min()},
        {"max", std::numeric_limits<std::int32_t>::max()},
        {"zero", 0},
        {"minus one", -1},
        {"Booster", 10.5f},
        {"negative zero", -0.f},
        {"infinity", std::numeric_limits<float>::infinity()},
        {"nan", std::numeric_limits<float>::quiet_NaN()},
        {"denormal", std::numeric_limits<float>::denorm_min()},
        {"float max", std::numeric_limits<float>::max()},
        {"float integral", 3.f},
        {"IsGirlPurchased", std::string("False")},
        {"empty string", std::string()},
        {"unicode", std::string("\xc3\x9cn\xc3\xaf c\xc3\xb8"
                                "d\xc3\xa9 \xe2\x9c\x93")},
        {"embedded nul", std::string("a\0b", 3)},
        {"long", std::string(100000, 'z')},
        {" SMT", 0.25f},
        {"Rate Us", 1},
        {"", 7},
        {"__count__OBJ", 3},
    };
    return cases;
}

// None of the sentinels occurs among the test values, and none equals the 0, 0.f or empty text
// returned when no default is passed. A returned sentinel therefore proves that the caller's
// default was used.
constexpr std::int32_t kIntSentinel = -777777;
constexpr float kFloatSentinel = -0.125f;
const std::string kStringSentinel = "<default>";

// The getter of the value's kind returns it exactly; the getters of the other kinds return their default.
void expectHolds(const Prefs& prefs, const ValueCase& c) {
    SCOPED_TRACE("key \"" + c.key + "\"");
    EXPECT_TRUE(prefs.hasKey(c.key));
    if (const auto* i = std::get_if<std::int32_t>(&c.value)) {
        // The two calls differ in the default; a stored value must win over both the sentinel and
        // the implied 0.
        EXPECT_EQ(prefs.getInt(c.key, kIntSentinel), *i);
        EXPECT_EQ(prefs.getInt(c.key), *i);
    } else {
        EXPECT_EQ(prefs.getInt(c.key, kIntSentinel), kIntSentinel);
        EXPECT_EQ(prefs.getInt(c.key), 0);
    }
    if (const auto* f = std::get_if<float>(&c.value)) {
        // Compares bit patterns because NaN is unequal to itself and -0.f equals 0.f. With a plain
        // comparison the NaN case would fail even when right, and a lost minus sign would go
        // unnoticed.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(prefs.getFloat(c.key, kFloatSentinel)),
                  std::bit_cast<std::uint32_t>(*f))
            << prefs.getFloat(c.key, kFloatSentinel) << " vs " << *f;
    } else {
        EXPECT_EQ(prefs.getFloat(c.key, kFloatSentinel), kFloatSentinel);
        EXPECT_EQ(prefs.getFloat(c.key), 0.f);
    }
    if (const auto* s = std::get_if<std::string>(&c.value)) {
        EXPECT_EQ(prefs.getString(c.key, kStringSentinel), *s);
    } else {
        EXPECT_EQ(prefs.getString(c.key, kStringSentinel), kStringSentinel);
        EXPECT_EQ(prefs.getString(c.key), "");
    }
}

// Calls the setter that matches the variant's type. The lambda is compiled once for each
// alternative, so the choice has to be made with if constexpr: setInt with a string would not
// compile.
void write(Prefs& prefs, const ValueCase& c) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>)
                prefs.setInt(c.key, v);
            else if constexpr (std::is_same_v<T, float>)
                prefs.setFloat(c.key, v);
            else
                prefs.setString(c.key, v);
        },
        c.value);
}

// Writes one entry per case, checks them all before closing and again after reopening. The first
// check shows that queued writes are visible to the getters at once, the second that they reached
// the file unchanged.
TEST_F(PrefsTest, ValuesOfEachKindSurviveReopenAndOtherKindsReadTheDefault) {
    const auto& cases = valueCases();
    {
        auto prefs = openOk(file("prefs.sqlite"));
        ASSERT_TRUE(prefs);
        // The first half is committed by endFrame, the rest only by the destructor's flush.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            write(*prefs, cases[i]);
            // With 21 cases the commit falls after index 10, so eleven entries go through endFrame
            // and ten are left for the destructor.
            if (i == cases.size() / 2) prefs->endFrame();
        }
        for (const auto& c : cases)
            expectHolds(*prefs, c);
        EXPECT_FALSE(prefs->hasKey("never written"));
        EXPECT_EQ(prefs->getInt("never written", 42), 42);
        EXPECT_EQ(prefs->getString("never written", "d"), "d");
    }
    // Starts after the first store has closed, so the expectation of no errors covers the
    // reopening and the reads that follow.
    LogCapture log;
    auto prefs = openOk(file("prefs.sqlite"));
    ASSERT_TRUE(prefs);
    for (const auto& c : cases)
        expectHolds(*prefs, c);
    EXPECT_FALSE(prefs->hasKey("never written"));
    EXPECT_TRUE(errorLines(log).empty()) << joined(errorLines(log));
}

// Goes through three stores on one file: the first overwrites and deletes across several frames,
// the second checks this and calls deleteAll, and the third sees what is left.
TEST_F(PrefsTest, OverwritesAndDeletionsPersist) {
    const fs::path path = file("prefs.sqlite");
    {
        auto prefs = openOk(path);
        ASSERT_TRUE(prefs);
        prefs->setInt("kind change", 1);
        prefs->setInt("deleted", 1);
        prefs->setInt("gone", 1);
        prefs->endFrame();

        // The key changes from int to string in a later frame. After reopening, the string must be
        // there and getInt must fall back to its default, so nothing of the old kind may remain
        // readable.
        prefs->setString("kind change", "now a string");
        prefs->deleteKey("deleted");
        EXPECT_FALSE(prefs->hasKey("deleted"));
        EXPECT_EQ(prefs->getInt("deleted", -1), -1);
        prefs->setInt("deleted then written", 1);
        prefs->endFrame();
        // A deletion and a write of the same key are queued in one frame. The later one has to
        // win, with the new kind and value.
        prefs->deleteKey("deleted then written");
        prefs->setFloat("deleted then written", 2.5f);
        prefs->endFrame();
    }
    {
        auto prefs = openOk(path);
        ASSERT_TRUE(prefs);
        EXPECT_EQ(prefs->getString("kind change"), "now a string");
        EXPECT_EQ(prefs->getInt("kind change", -1), -1);
        EXPECT_FALSE(prefs->hasKey("deleted"));
        EXPECT_EQ(prefs->getFloat("deleted then written"), 2.5f);
        EXPECT_TRUE(prefs->hasKey("gone"));

        // Everything written before deleteAll goes; what is written after it in the same frame stays.
        prefs->setInt("written before deleteAll", 1);
        prefs->deleteAll();
        EXPECT_FALSE(prefs->hasKey("gone"));
        prefs->setInt("after", 5);
    }
    // The block above closed the store, which wrote its queue. Reading the raw rows shows that the
    // deletions happened in the file and not just in the memory of a store object.
    auto rows = rawRows(path);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, "after");
    auto prefs = openOk(path);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->getInt("after"), 5);
    EXPECT_FALSE(prefs->hasKey("gone"));
    EXPECT_FALSE(prefs->hasKey("written before deleteAll"));
}

// Uses a second SQLite connection to tell what is committed from what is merely queued, while the
// store stays open throughout.
TEST_F(PrefsTest, WritesReachTheFileAtEndFrameInOneCommit) {
    const fs::path path = file("prefs.sqlite");
    auto prefs = openOk(path);
    ASSERT_TRUE(prefs);
    // Later counts are compared with this one, so the test does not depend on how many commits
    // opening the store makes.
    const std::uint64_t before = prefs->commitCount();

    prefs->setInt("coins", 10);
    EXPECT_EQ(rawRows(path).count("coins"), 0u) << "a write must wait for endFrame";
    prefs->endFrame();
    EXPECT_EQ(prefs->commitCount(), before + 1);
    auto rows = rawRows(path);
    ASSERT_EQ(rows.count("coins"), 1u);
    EXPECT_EQ(rows["coins"].ivalue, 10);

    for (int i = 0; i < 100; ++i) {
        prefs->setInt(std::string("k").append(std::to_string(i)), i);
        prefs->setInt("coins", i); // rewrites of one key in a frame make one row update
    }
    prefs->endFrame();
    EXPECT_EQ(prefs->commitCount(), before + 2);
    rows = rawRows(path);
    // The rows are k0 to k99 plus "coins", which was rewritten a hundred times but remains one row
    // holding the last value, 99.
    EXPECT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows["k99"].ivalue, 99);
    EXPECT_EQ(rows["coins"].ivalue, 99);

    // Nothing queued: no commit and not a byte written.
    const auto walSize = fs::file_size(path.string() + "-wal");
    prefs->endFrame();
    prefs->endFrame();
    prefs->deleteKey("never written");
    prefs->endFrame();
    EXPECT_EQ(prefs->commitCount(), before + 2);
    // The log file is still there because the store is open; SQLite normally removes it when the
    // last connection closes.
    EXPECT_EQ(fs::file_size(path.string() + "-wal"), walSize);
}

// Commits five frames, leaves one more write queued and calls flush, which must both commit that
// write and move everything out of the write-ahead log.
TEST_F(PrefsTest, FlushPutsEveryCommittedValueIntoTheMainFile) {
    const fs::path path = file("prefs.sqlite");
    auto prefs = openOk(path);
    ASSERT_TRUE(prefs);
    for (int frame = 0; frame < 5; ++frame) {
        prefs->setInt("frame" + std::to_string(frame), frame);
        prefs->endFrame();
    }
    prefs->setString("queued", "yes");
    prefs->flush();
    // Five commits come from the endFrame calls and the sixth from flush writing the queued entry.
    // Creating the store must not add to the count.
    EXPECT_EQ(prefs->commitCount(), 6u);

    // The main file alone, without its write-ahead log, must hold everything.
    const fs::path copy = file("copy.sqlite");
    // Copied while the first store is still open, so the result cannot be owed to the work done
    // when a store closes.
    fs::copy_file(path, copy);
    auto reopened = openOk(copy);
    ASSERT_TRUE(reopened);
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(reopened->getInt("frame" + std::to_string(frame), -1), frame);
    EXPECT_EQ(reopened->getString("queued"), "yes");
}

// ---------------------------------------------------------------------------------------------------------------
// Opening

TEST_F(PrefsTest, FreshStoresOpenWithoutComplaint) {
    // The path is relative to the test folder, and the bytes decide whether a file exists there
    // before the first open.
    struct Case {
        const char* name;
        const char* path;
        std::string bytes; // written to the path first unless it is "absent"
    };
    const std::vector<Case> cases = {
        {"missing folders", "a/b/c/prefs.sqlite", "absent"},
        {"0-byte file", "empty.sqlite", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(c.path);
        if (c.bytes != "absent") writeBytes(path, c.bytes);
        // Covers both opens of the case: the one that creates the store and the one that finds it
        // again.
        LogCapture log;
        {
            auto prefs = openOk(path);
            ASSERT_TRUE(prefs);
            EXPECT_FALSE(prefs->hasKey("TotalCoins"));
            prefs->setInt("TotalCoins", 5);
        }
        auto prefs = openOk(path);
        ASSERT_TRUE(prefs);
        EXPECT_EQ(prefs->getInt("TotalCoins"), 5);
        EXPECT_TRUE(errorLines(log).empty()) << joined(errorLines(log));
    }
    // What a crash during the very first open can leave: an SQLite file with nothing in it.
    const fs::path blank = file("blank.sqlite");
    // Creating and dropping a table leaves a file that has a valid header and is not empty, yet
    // holds no tables. It must be taken as a fresh store and not as another program's file.
    runSql(blank, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); DROP TABLE t");
    ASSERT_GT(fs::file_size(blank), 0u);
    LogCapture log;
    auto prefs = openOk(blank);
    ASSERT_TRUE(prefs);
    prefs->setInt("x", 1);
    // Destroying the store writes the queued value, so it has to come before the next open reads
    // the file.
    prefs.reset();
    EXPECT_EQ(openOk(blank)->getInt("x"), 1);
    EXPECT_TRUE(errorLines(log).empty()) << joined(errorLines(log));
    EXPECT_TRUE(setAsideFiles().empty());
}

// Runs one scheme over many bad files: put the bytes in place, open, and expect an empty working
// store, a single error line and the old bytes under a new name. Then reopen to see that the
// replacement store is accepted without another complaint.
TEST_F(PrefsTest, UnreadableFilesAreSetAsideIntactAndTheStoreStartsEmpty) {
    // A valid store with a few pages, to damage.
    const fs::path source = file("source.sqlite");
    {
        auto prefs = openOk(source);
        ASSERT_TRUE(prefs);
        // The 600 rows spread over enough pages that cutting the file in half or changing page 2
        // hits real content; the size check below makes sure of that.
        for (int i = 0; i < 300; ++i) {
            prefs->setInt("int" + std::to_string(i), i);
            prefs->setString("str" + std::to_string(i), std::string(100, 'x'));
        }
    }
    const std::string valid = readBytes(source);
    ASSERT_GT(valid.size(), 8 * 4096u);
    // An SQLite file holds its page size as two bytes at offset 16, high byte first: 0x10 and 0x00
    // give 4096. The casts to unsigned char keep a byte of 0x80 or more from turning negative.
    const std::size_t pageSize = static_cast<std::size_t>(static_cast<unsigned char>(valid[16]) << 8 |
                                                          static_cast<unsigned char>(valid[17]));

    // Builds a real database by running the SQL on a scratch file and returns its bytes. The
    // scratch names end in ".db" and the case files in ".prefs", so the two never collide.
    auto sqliteBytes = [&](const char* name, const std::string& sql) {
        const fs::path p = file(name);
        runSql(p, sql);
        return readBytes(p);
    };
    std::string garbage;
    for (int i = 0; garbage.size() < 10000; ++i)
        garbage += "this is not a database " + std::to_string(i) + "\n";
    std::string flipped = valid;
    // Pages are numbered from 1, so page 2 begins at offset pageSize. Changing a single bit leaves
    // the length and the file header alone, and the damage has to be found by checking the
    // contents.
    flipped[pageSize] ^= 0x10; // page type of page 2

    struct Case {
        const char* name;
        std::string bytes;
        const char* reason; // a fragment of the logged reason
    };
    // The first four are damaged or are no database, the next two are sound databases without the
    // expected application id, and the last five carry the id but not the expected table or
    // format. The second foreign file has the very columns of a store, so the id alone gives it
    // away. In the reasons, "(key)" marks a primary key column, and its absence after "key" is
    // what the case without a primary key looks for.
    const std::vector<Case> cases = {
        {"garbage", garbage, "not a database"},
        {"zeros", std::string(8192, '\0'), "not a database"},
        {"truncated", valid.substr(0, valid.size() / 2), "malformed"},
        {"bit-flipped", flipped, "integrity check failed"},
        {"foreign",
         sqliteBytes("foreign.db", "CREATE TABLE scores(name TEXT, points INTEGER);"
                                   "INSERT INTO scores VALUES('ann', 3)"),
         "another program"},
        {"foreign with a prefs table",
         sqliteBytes("foreign2.db",
                     "CREATE TABLE prefs(key TEXT PRIMARY KEY, kind INTEGER, ivalue INTEGER,"
                     " fvalue REAL, svalue TEXT); INSERT INTO prefs VALUES('a', 1, 2, NULL, NULL)"),
         "another program"},
        {"this game's id without a table",
         sqliteBytes("no-table.db", "PRAGMA application_id = 1416195188; PRAGMA user_version = 2"),
         "no table of values"},
        {"this game's id with other columns",
         sqliteBytes("columns.db", "PRAGMA application_id = 1416195188; PRAGMA user_version = 2;"
                                   "CREATE TABLE prefs(name TEXT PRIMARY KEY, value INTEGER);"
                                   "INSERT INTO prefs VALUES('int5', 5)"),
         "has the columns \"name\" (key), \"value\""},
        {"this game's id without a primary key",
         sqliteBytes("no-key.db", "PRAGMA application_id = 1416195188; PRAGMA user_version = 2;"
                                  "CREATE TABLE prefs(key TEXT, kind INTEGER, ivalue INTEGER, fvalue REAL,"
                                  " svalue TEXT); INSERT INTO prefs VALUES('int5', 1, 5, NULL, NULL)"),
         "has the columns \"key\", \"kind\""},
        {"this game's id with a column too many",
         sqliteBytes("extra.db",
                     "PRAGMA application_id = 1416195188; PRAGMA user_version = 2;"
                     "CREATE TABLE prefs(key TEXT PRIMARY KEY, kind INTEGER, ivalue INTEGER,"
                     " fvalue REAL, svalue TEXT, note TEXT); INSERT INTO prefs VALUES('int5', 1, 5,"
                     " NULL, NULL, 'x')"),
         "\"note\""},
        {"this game's id and a format no version writes",
         sqliteBytes("format0.db", "PRAGMA application_id = 1416195188; PRAGMA user_version = 0;"
                                   "CREATE TABLE prefs(key TEXT PRIMARY KEY, kind INTEGER, ivalue INTEGER,"
                                   " fvalue REAL, svalue TEXT)"),
         "store format 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file(std::string(c.name) + ".prefs");
        // Each case has a path of its own, so the first number is always free here; taken numbers
        // are tested separately.
        const fs::path aside = path.string() + ".corrupt-1";
        writeBytes(path, c.bytes);
        {
            LogCapture log;
            auto prefs = openOk(path);
            ASSERT_TRUE(prefs);
            // "int5" is in the valid store and in several of the rejected tables, and "a" is in
            // the foreign one. Finding either would mean that rows of a rejected file had been
            // read.
            EXPECT_FALSE(prefs->hasKey("int5"));
            EXPECT_FALSE(prefs->hasKey("a"));
            const auto errors = errorLines(log);
            ASSERT_EQ(errors.size(), 1u) << joined(errors);
            EXPECT_NE(errors[0].find(path.string()), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find(aside.string()), std::string::npos) << errors[0];
            ASSERT_TRUE(fs::exists(aside));
            // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
            EXPECT_TRUE(readBytes(aside) == c.bytes) << "the set-aside file must keep its bytes";
            // Written by the destructor at the end of the block. The reopening below then shows
            // that the new store is usable and is not set aside in its turn.
            prefs->setInt("fresh", 1);
        }
        LogCapture log;
        auto prefs = openOk(path);
        ASSERT_TRUE(prefs);
        EXPECT_EQ(prefs->getInt("fresh"), 1);
        EXPECT_TRUE(errorLines(log).empty()) << joined(errorLines(log));
        EXPECT_FALSE(fs::exists(path.string() + ".corrupt-2"));
    }
}

// Numbers 1 and 3 are taken beforehand, so the damaged file must go to 2. This rules out both
// overwriting an older file and counting on from the highest number.
TEST_F(PrefsTest, SettingAsideTakesTheFirstFreeNameAndTheLogAlong) {
    const fs::path path = file("prefs.sqlite");
    writeBytes(path,
               "garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage");
    writeBytes(path.string() + "-wal", "a log of the damaged file");
    writeBytes(path.string() + ".corrupt-1", "one");
    writeBytes(path.string() + ".corrupt-3", "three");

    LogCapture log;
    auto prefs = openOk(path);
    ASSERT_TRUE(prefs);
    EXPECT_TRUE(log.contains(path.string() + ".corrupt-2"));
    EXPECT_EQ(readBytes(path.string() + ".corrupt-1"), "one");
    EXPECT_EQ(readBytes(path.string() + ".corrupt-3"), "three");
    EXPECT_EQ(readBytes(path.string() + ".corrupt-2").substr(0, 7), "garbage");
    // SQLite looks for a log under the database's name plus "-wal", so the moved log has to be
    // called ".corrupt-2-wal" to stay paired with its file. Left behind, it would lie next to the
    // new store instead.
    EXPECT_EQ(readBytes(path.string() + ".corrupt-2-wal"), "a log of the damaged file");
    prefs->setInt("x", 1);
    prefs->flush();
    EXPECT_EQ(rawRows(path).size(), 1u);
}

// Here open has to return null with one error line, and must not set anything aside or touch what
// already occupies the path.
TEST_F(PrefsTest, PathsThatCannotHoldAStoreAreReported) {
    writeBytes(file("plain file"), "x");
    fs::create_directories(file("a folder"));
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    // In the last case the parent is an ordinary file, so the folder for the store cannot be
    // created.
    const std::vector<Case> cases = {
        {"empty path", "", "empty"},
        {"a folder", file("a folder").string(), "not a regular file"},
        {"parent is a file", (file("plain file") / "prefs.sqlite").string(), "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(Prefs::open(c.path), nullptr);
        const auto errors = errorLines(log);
        ASSERT_EQ(errors.size(), 1u) << joined(errors);
        EXPECT_NE(errors[0].find(c.path), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
    // The failed opens must leave both the file and the folder as they were.
    EXPECT_EQ(readBytes(file("plain file")), "x");
    EXPECT_TRUE(fs::is_directory(file("a folder")));
    EXPECT_TRUE(setAsideFiles().empty());
}

// Bad single entries must not cost the whole store: the good entry stays readable, each bad one is
// logged by key, and the file is not set aside.
TEST_F(PrefsTest, AnEntryWithoutAValidValueReadsAsMissingAndIsReported) {
    const fs::path path = file("prefs.sqlite");
    {
        auto prefs = openOk(path);
        ASSERT_TRUE(prefs);
        prefs->setInt("good", 1);
        prefs->setInt("unknown kind", 1);
        prefs->setInt("int out of range", 1);
        prefs->setString("string without text", "x");
    }
    // These states are made by SQL after the store has closed: a kind of 9, an int above the
    // 32-bit maximum of 2147483647, and a string entry whose text is NULL.
    runSql(path, "UPDATE prefs SET kind = 9 WHERE key = 'unknown kind';"
                 "UPDATE prefs SET ivalue = 5000000000 WHERE key = 'int out of range';"
                 "UPDATE prefs SET svalue = NULL WHERE key = 'string without text'");
    {
        LogCapture log;
        auto prefs = openOk(path);
        ASSERT_TRUE(prefs);
        EXPECT_EQ(prefs->getInt("good"), 1);
        for (const char* key : {"unknown kind", "int out of range", "string without text"}) {
            EXPECT_FALSE(prefs->hasKey(key)) << key;
            EXPECT_TRUE(log.contains(std::string("\"") + key + "\"")) << key;
        }
        EXPECT_EQ(errorLines(log).size(), 3u);
        EXPECT_TRUE(setAsideFiles().empty());
        // Writing to a key whose entry was rejected must replace the bad row with a good one.
        prefs->setInt("unknown kind", 4);
    }
    LogCapture log;
    auto prefs = openOk(path);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->getInt("unknown kind"), 4);
    // One entry has been repaired, so two errors remain. They also show that rejected rows are
    // left in the file and reported again at the next open.
    EXPECT_EQ(errorLines(log).size(), 2u);
}

// ---------------------------------------------------------------------------------------------------------------
// Default path and the current store

class ScopedEnv {
  public:
    // Sets the variable, or unsets it when value is null, for the lifetime of the object. The old
    // value is copied before the change because the pointer from getenv may no longer be valid
    // after setenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back the old value, or removes the variable if there was none, so that an empty
    // variable and an unset one are kept apart.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PrefsDefaultPath, FollowsTheDataHomeConvention) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // A trailing slash must not be doubled, and an unset, empty or relative XDG_DATA_HOME must
    // give way to the path below HOME.
    const Case cases[] = {
        {"/data", "/home/u", "/data/tiltrun/prefs.sqlite"},
        {"/data/", "/home/u", "/data/tiltrun/prefs.sqlite"},
        {nullptr, "/home/u", "/home/u/.local/share/tiltrun/prefs.sqlite"},
        {"", "/home/u", "/home/u/.local/share/tiltrun/prefs.sqlite"},
        {"relative/data", "/home/u", "/home/u/.local/share/tiltrun/prefs.sqlite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.xdg ? c.xdg : "(unset)"));
        // Both guards end with each pass of the loop, so every case starts from the environment
        // the test was run in.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Prefs::defaultPath(), c.expected);
    }
}

TEST_F(PrefsTest, CurrentStoreIsTheOneSetUntilItIsDestroyed) {
    // In this style the death test starts the test program anew for the dying statement instead of
    // merely forking, and the new process runs this test from its beginning up to that point.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto a = openOk(file("a.sqlite"));
    auto b = openOk(file("b.sqlite"));
    ASSERT_TRUE(a && b);
    Prefs::setCurrent(a.get());
    EXPECT_EQ(&Prefs::current(), a.get());
    b.reset(); // another store going away leaves the current one alone
    EXPECT_EQ(&Prefs::current(), a.get());
    a.reset();
    // Destroying the current store must clear it, so that a later use stops with this message
    // instead of returning a reference to a dead object.
    EXPECT_DEATH(Prefs::current(), "no current preference store");
}

// ---------------------------------------------------------------------------------------------------------------
// Bool arrays

TEST_F(PrefsTest, BoolArrayIsACountAndOneIntPerElement) {
    const fs::path path = file("prefs.sqlite");
    {
        auto prefs = openOk(path);
        ASSERT_TRUE(prefs);
        prefs->setInt("OBJ", 77); // a plain key of the same name is a different entry
        setBoolArray(*prefs, "OBJ", {true, false, true});
        // Pins the layout of an array in the store: the count under "__count__" plus the name, and
        // each element as an int under "__bool____elem__" plus the name and its index.
        EXPECT_EQ(prefs->getInt("__count__OBJ", -1), 3);
        EXPECT_EQ(prefs->getInt("__bool____elem__OBJ0", -1), 1);
        EXPECT_EQ(prefs->getInt("__bool____elem__OBJ1", -1), 0);
        EXPECT_EQ(prefs->getInt("__bool____elem__OBJ2", -1), 1);

        setBoolArray(*prefs, "OBJ", {true});
        EXPECT_EQ(prefs->getInt("__count__OBJ", -1), 1);
        EXPECT_EQ(getBoolArray(*prefs, "OBJ"), std::vector<bool>{true});
        // Elements of the longer array stay behind, unread.
        EXPECT_EQ(prefs->getInt("__bool____elem__OBJ2", -1), 1);

        // 24 elements make two-digit indexes. The keys must end at 23 and carry no leading zero,
        // hence the checks for 24 and 01 below.
        std::vector<bool> missions(24);
        for (std::size_t i = 0; i < missions.size(); ++i)
            missions[i] = i % 3 == 0;
        setBoolArray(*prefs, "missions", missions);
        EXPECT_TRUE(prefs->hasKey("__bool____elem__missions23"));
        EXPECT_FALSE(prefs->hasKey("__bool____elem__missions24"));
        EXPECT_FALSE(prefs->hasKey("__bool____elem__missions01"));
        EXPECT_EQ(prefs->getInt("OBJ"), 77);
    }
    auto prefs = openOk(path);
    ASSERT_TRUE(prefs);
    EXPECT_EQ(getBoolArray(*prefs, "OBJ"), std::vector<bool>{true});
    // The pattern is computed again and compared with what a newly opened store returns, so
    // nothing from the first store's memory can help.
    std::vector<bool> missions(24);
    for (std::size_t i = 0; i < missions.size(); ++i)
        missions[i] = i % 3 == 0;
    EXPECT_EQ(getBoolArray(*prefs, "missions"), missions);
}

TEST_F(PrefsTest, BoolArrayElementIsTrueOnlyWhenItsEntryHoldsOne) {
    using Element =
        std::variant<std::monostate, std::int32_t, float, std::string>; // monostate: entry missing
    struct Case {
        const char* name;
        // With nullopt no count entry is written, which must read as an empty array without a
        // complaint.
        std::optional<std::int32_t> count;
        std::vector<Element> elements;
        std::vector<bool> expected;
        // Whether reading the array must log a line that mentions its key.
        bool reported;
    };
    // With count 3 and the elements 2, -1 and 1 only the last is true. The float 1 and the text
    // "1" are of another kind, so they read as false, and only a negative count is worth a log
    // line.
    const std::vector<Case> cases = {
        {"no count", std::nullopt, {1, 1}, {}, false},
        {"count 0", 0, {1}, {}, false},
        {"element 1 missing", 3, {1, std::monostate{}, 1}, {true, false, true}, false},
        {"values other than 1", 3, {2, -1, 1}, {false, false, true}, false},
        {"other kinds", 2, {1.f, std::string("1")}, {false, false}, false},
        {"negative count", -4, {1}, {}, true},
    };
    auto prefs = openOk(file("prefs.sqlite"));
    ASSERT_TRUE(prefs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so the case name goes into the key to keep their entries
        // apart.
        const std::string key = std::string("arr ") + c.name;
        if (c.count) prefs->setInt("__count__" + key, *c.count);
        // A monostate matches none of the three conditions, so that element's entry is never
        // written.
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            const std::string element = "__bool____elem__" + key + std::to_string(i);
            if (const auto* v = std::get_if<std::int32_t>(&c.elements[i])) prefs->setInt(element, *v);
            if (const auto* v = std::get_if<float>(&c.elements[i])) prefs->setFloat(element, *v);
            if (const auto* v = std::get_if<std::string>(&c.elements[i])) prefs->setString(element, *v);
        }
        // Set up after the writes, so only lines logged by getBoolArray count.
        LogCapture log;
        EXPECT_EQ(getBoolArray(*prefs, key), c.expected);
        EXPECT_EQ(log.contains(key), c.reported);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Crash safety: a child writes batches and reports each committed one; it is killed at random moments and the
// store must hold every reported batch, no part of an unreported one, and open without complaint.

std::string crashChildPath() {
    // The environment variable wins when it is not empty; otherwise the helper is expected in the
    // folder of the running test program, found through /proc. If the link cannot be read, the
    // result is the bare file name, and the caller's check for existence deals with that.
    if (const char* env = std::getenv("TILT_PREFS_CHILD"); env && *env) return env;
    std::error_code ec;
    return (fs::read_symlink("/proc/self/exe", ec).parent_path() / "prefs_crash_child").string();
}

// Unset and empty both give the default. Text that does not start with a number gives 0, as atoi
// does.
int envInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : def;
}

// Must match the child's.
std::string slotText(int batch) {
    // Batch 28 gives "batch 28:" followed by 22 times "c", since 28 % 13 is 2 and 28 % 26 is 2.
    // Multiples of 13 add no letters, so the length changes from batch to batch.
    std::string s = "batch " + std::to_string(batch) + ":";
    s.append(static_cast<std::size_t>(batch % 13) * 11, static_cast<char>('a' + batch % 26));
    return s;
}

struct ChildRun {
    int ready = -1;        // the batch the child found in the store; -1 when it never said
    int lastReported = -1; // the last batch it reported committed
    // Lines that are neither "ready" nor a plain number, and failures in setting up the run. The
    // caller requires this to be empty.
    std::vector<std::string> unexpected;
    // The raw status from waitpid, to be read with macros such as WIFSIGNALED.
    int status = 0;
};

// Starts the child and SIGKILLs it `delay` after the start, or after its "ready" line when `afterReady`.
ChildRun runAndKill(const std::string& child, const std::string& store, bool afterReady,
                    std::chrono::microseconds delay) {
    using Clock = std::chrono::steady_clock;
    ChildRun run;
    int fds[2];
    // With O_CLOEXEC both pipe ends close in the child at exec, while the copy that dup2 puts on
    // stdout stays open. The parent closes its own write end after the fork, for otherwise it
    // would never see end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.unexpected.push_back("pipe failed");
        return run;
    }
    const pid_t pid = ::fork();
    // After the fork the child only redirects stdout and replaces itself. If exec fails, _exit
    // leaves without running the parent's exit handlers or flushing its copied buffers, and the
    // caller sees an ordinary exit instead of a kill.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execl(child.c_str(), child.c_str(), store.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);

    // Holds the bytes after the last newline, because a read may end in the middle of a line. If
    // "ready 3\n4\n5" arrives, ready becomes 3, lastReported becomes 4, and "5" waits here for the
    // rest.
    std::string pending;
    auto consume = [&](const char* data, std::size_t n) {
        pending.append(data, n);
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = pending.substr(start, nl - start);
            char* end = nullptr;
            if (line.rfind("ready ", 0) == 0) {
                run.ready = static_cast<int>(std::strtol(line.c_str() + 6, &end, 10));
            } else {
                const long batch = std::strtol(line.c_str(), &end, 10);
                // The test for an empty line is needed because strtol stops at the terminator of
                // an empty string and would pass it off as batch 0.
                if (line.empty() || *end != '\0')
                    run.unexpected.push_back(line);
                else
                    run.lastReported = static_cast<int>(batch);
            }
        }
        pending.erase(0, start);
    };

    const auto started = Clock::now();
    const auto giveUp = started + std::chrono::seconds(20);
    // Stays empty until the moment of the kill is known. With afterReady that is when the "ready"
    // line has been read, and until then giveUp limits the wait to 20 seconds.
    std::optional<Clock::time_point> killAt;
    if (!afterReady) killAt = started + delay;
    char buf[4096];
    bool eof = false;
    while (!eof) {
        const auto now = Clock::now();
        const auto until = killAt ? *killAt : giveUp;
        if (now >= until) break;
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
        // ppoll takes a timespec, so delays finer than the milliseconds of poll are kept. A wait
        // of 1.5 seconds is split into 1 and 500000000.
        timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                    static_cast<long>(wait.count() % 1000000000)};
        pollfd p{fds[0], POLLIN, 0};
        // Zero is a timeout and a negative result is an error such as an interrupting signal. Both
        // go back to the top, where the time left is worked out again.
        if (::ppoll(&p, 1, &ts, nullptr) <= 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // End of file here means that the child has closed its stdout, usually by ending on its
        // own; the exit status then tells the caller.
        if (n <= 0) {
            eof = true;
            break;
        }
        consume(buf, static_cast<std::size_t>(n));
        // Set once, so that batch lines arriving later do not push the kill further away.
        if (afterReady && !killAt && run.ready >= 0) killAt = Clock::now() + delay;
    }
    ::kill(pid, SIGKILL);
    // Lines written before the kill are still in the pipe.
    for (ssize_t n; !eof && (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        consume(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, &run.status, 0);
    if (!pending.empty()) {
        // A line cut short by the kill: the child dies between two writes of a line only if stdout splits it,
        // which a single short fflush does not. Tolerate a partial number but nothing else.
        char* end = nullptr;
        std::strtol(pending.c_str(), &end, 10);
        // A rest such as "12" or "ready 1" is let through but not counted, since its number may
        // lack digits. Shorter pieces such as "rea" are reported.
        if (*end != '\0' && pending.rfind("ready", 0) != 0) run.unexpected.push_back("partial: " + pending);
    }
    return run;
}

// Checks the store against the child's rules for batches 1..last.
void expectStoreHolds(Prefs& prefs, int last) {
    // Everything below is derived from this number, so the store must match it exactly, with no
    // trace of a later batch. The ASSERTs leave only this function, and the caller has to check
    // for a fatal failure.
    ASSERT_EQ(prefs.getInt("batch", 0), last);
    for (int slot = 0; slot < 1000; ++slot) {
        const std::string key = "slot" + std::to_string(slot);
        // Batch k writes slot k % 1000. For last 1005, slot 5 gives 1005 and slot 7 gives 7.
        // Adding 1000 and taking the remainder again keeps it from being negative when slot
        // exceeds last: for last 3, slot 7 gives -993, which means never written, as does anything
        // below 1.
        const int k =
            last - ((last - slot) % 1000 + 1000) % 1000; // latest batch <= last that wrote this slot
        if (k < 1) {
            ASSERT_FALSE(prefs.hasKey(key + ".i")) << key;
            continue;
        }
        ASSERT_EQ(prefs.getInt(key + ".i", -1), k) << key;
        // Quarters of whole numbers this small are exact in a float, so plain equality is right.
        ASSERT_EQ(prefs.getFloat(key + ".f", -1.f), static_cast<float>(k) / 4.f) << key;
        // A batch divisible by 5 deletes the text of the batch before it. Slot text 9 exists while
        // last is 9 and is gone once last is 10.
        const bool deleted = k + 1 <= last && (k + 1) % 5 == 0;
        ASSERT_EQ(prefs.hasKey(key + ".s"), !deleted) << key << " after batch " << last;
        if (!deleted) {
            ASSERT_EQ(prefs.getString(key + ".s"), slotText(k)) << key;
        }
    }
    for (int hot = 0; hot < 16; ++hot) {
        // The same computation with 16 keys that are rewritten constantly: for last 20, key 4
        // holds 20 and key 3 holds 19. Keys not reached yet read as the default, -1.
        const int k = last - ((last - hot) % 16 + 16) % 16;
        ASSERT_EQ(prefs.getInt("hot" + std::to_string(hot), -1), k < 1 ? -1 : k) << "hot" << hot;
    }
    // The array is rewritten at multiples of 10, so the latest such batch decides its contents.
    // For last 37 that is batch 30: 3 elements, the low bits of 30, which are false, true, true.
    // At batch 200 the length is 0, and before batch 10 there is no array; both must read as
    // empty.
    const int arrayBatch = last - last % 10;
    std::vector<bool> bits;
    if (arrayBatch >= 10) {
        bits.resize(static_cast<std::size_t>((arrayBatch / 10) % 20));
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = ((arrayBatch >> i) & 1) != 0;
    }
    ASSERT_EQ(getBoolArray(prefs, "arr"), bits) << "after batch " << last;
}

// Each pass starts the helper on the same store, kills it, opens the store and checks it. What is
// found becomes the expected starting point of the next child, so damage that shows only after
// several kills can come to light as well.
TEST_F(PrefsTest, KilledWriterLosesNothingCommittedAndLeavesAReadableStore) {
    const std::string child = crashChildPath();
    ASSERT_TRUE(fs::exists(child)) << "crash helper not found at " << child
                                   << "; build prefs_crash_child or set TILT_PREFS_CHILD";
    const int iterations = envInt("TILT_CRASH_ITERATIONS", 200);
    // The clock gives a new seed for each run unless one is set. The trace below prints it, and
    // setting it repeats the delays, though not the exact point the child has reached when the
    // signal arrives.
    const auto seed =
        static_cast<std::uint64_t>(envInt("TILT_CRASH_SEED", static_cast<int>(std::time(nullptr))));
    random::seed(seed);
    RecordProperty("seed", static_cast<int>(seed));
    SCOPED_TRACE("TILT_CRASH_SEED=" + std::to_string(seed));

    const fs::path store = file("crash/prefs.sqlite");
    fs::create_directories(store.parent_path());
    // The last batch found by the previous check, or 0 for a new store.
    int stored = 0;
    int runsThatCommitted = 0;
    for (int it = 0; it < iterations; ++it) {
        SCOPED_TRACE("iteration " + std::to_string(it));
        // The log and the shared-memory file go together with the main file, since a leftover log
        // does not belong to a new database. The expected batch starts again at 0 to match.
        if (it % 40 == 0) {
            // Now and then from nothing, so that kills also land in the store's creation.
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(store.string() + suffix);
            stored = 0;
        }
        // Most kills are timed from the "ready" line and land among the commits; the others are
        // timed from the start and can hit the opening of the store.
        const bool afterReady = random::range(0, 4) != 0;
        const auto delay =
            std::chrono::microseconds(afterReady ? random::range(0, 25000) : random::range(0, 60000));
        const ChildRun run = runAndKill(child, store.string(), afterReady, delay);

        // Any other ending means that the child failed or finished by itself, and then the pass
        // says nothing about being killed.
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL)
            << "the child ended on its own, status " << run.status << "; output:\n"
            << joined(run.unexpected);
        ASSERT_TRUE(run.unexpected.empty()) << joined(run.unexpected);
        if (run.ready >= 0) {
            ASSERT_EQ(run.ready, stored) << "the child saw another store than the last check";
        }
        // lastReported is -1 when the child died before reporting anything, and then the batch
        // from the previous check still has to be there.
        const int reported = std::max(stored, run.lastReported);
        if (run.lastReported > stored) ++runsThatCommitted;

        LogCapture log;
        auto prefs = Prefs::open(store.string());
        ASSERT_NE(prefs, nullptr);
        // Stricter than in the other tests: opening after a kill must log nothing at any level.
        ASSERT_TRUE(log.lines().empty()) << joined(errorLines(log));
        const int found = prefs->getInt("batch", 0);
        // The batch after the last reported one may have committed just before the kill.
        ASSERT_GE(found, reported) << "a batch reported committed was lost";
        // If 14 was the last report, 14 and 15 are both valid, as the kill can fall between the
        // commit and its report. A child that never said "ready" is expected to have added
        // nothing.
        ASSERT_LE(found, run.ready >= 0 ? reported + 1 : reported);
        expectStoreHolds(*prefs, found);
        // A failed ASSERT in the helper function returns only from there, so the loop has to be
        // left explicitly before the next child changes the store.
        if (HasFatalFailure()) return;
        stored = found;
    }
    // Over all the passes, no kill may have left a file that the store judged unreadable and moved
    // away.
    EXPECT_TRUE(setAsideFiles().empty());
    // Guards the test itself: most runs must have got as far as committing.
    EXPECT_GT(runsThatCommitted, iterations / 3);
}

} // namespace
} // namespace tr
