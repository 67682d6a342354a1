// Stores that must never lose progress without a word: files the game may read but not write, locks held by
// other programs, a second game process, stores of other formats, a log without its file, and kills in the
// middle of setting a damaged file aside.
//
// Root may write any file, which would hide every fault of permissions: run as root, the parts that depend on
// permissions run in a child process that has become the user "nobody".
#include "platform/core/log.h"
#include "tests/support/file_bytes.h"
#include "platform/services/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the game runs
// with the environment of the test.
extern char** environ;

namespace tr {
namespace {

namespace fs = std::filesystem;

using tilt_test::readBytes;
using tilt_test::writeBytes;

// Every file of a folder with its size and a hash of its bytes, but lock files (they hold a process id, and
// are not the store) and the shared-memory index (SQLite's reader state, rebuilt from the log; no data).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keyed by name in a sorted map, two snapshots compare equal whatever order the folder is
    // listed in, and an added, removed or changed file shows up as a difference. Size and hash
    // keep a failure readable where raw bytes would not be.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The index needs the test on the end of the name: the extension of "prefs.sqlite-shm" is
        // ".sqlite-shm", not "-shm".
        if (e.path().extension() == ".lock" || name.ends_with("-shm")) continue;
        const std::string bytes = readBytes(e.path());
        files[name] =
            std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

// Opens the file for writing and creates it when it is missing, which the upgrade tests use to
// build a store from nothing. Closing the last connection also moves a write-ahead log into the
// file, so the change is in the main file afterwards.
void runSql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "") << sql;
    sqlite3_free(msg);
    sqlite3_close(db);
}

// Gives the first column of the first row, or -1 when the file cannot be opened, the statement is
// wrong or there is no row. Opening read-only means a missing file is not created by asking about
// it.
std::int64_t queryInt(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int64(s, 0);
    // The statement has to go before its connection, because sqlite3_close refuses to close while
    // one is still open. Finalizing a null statement does nothing, so the failed paths can share
    // this line.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

// Joins just the lines of level Error. A test that expects a warning has to go through the
// captured lines itself.
std::string errorsOf(const LogCapture& log) {
    std::string out;
    for (const auto& line : log.lines())
        if (line.level == LogLevel::Error) out += line.text + "\n";
    return out;
}

struct User {
    uid_t uid;
    gid_t gid;
};

// getpwnam answers with a pointer into storage that a later call may overwrite, so the two ids are
// copied out at once.
std::optional<User> nobody() {
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) return std::nullopt;
    return User{pw->pw_uid, pw->pw_gid};
}

// The effective user is asked for, as that is the one whose rights decide what the process may
// write.
bool runningAsRoot() {
    return ::geteuid() == 0;
}

// Hands a folder and everything in it to the user the tests run as (nobody, under root).
void handOver(const fs::path& dir) {
    // A normal user already owns the files the test made, so there is nothing to hand over.
    if (!runningAsRoot()) return;
    const auto user = nobody();
    ASSERT_TRUE(user) << "running as root, and there is no user \"nobody\" to run the tests as";
    // The folder is changed on its own because the iterator below visits what is inside it and not
    // the folder itself. lchown changes a symbolic link and not what it points to.
    ASSERT_EQ(::lchown(dir.c_str(), user->uid, user->gid), 0);
    for (const auto& e : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(::lchown(e.path().c_str(), user->uid, user->gid), 0) << e.path();
}

// Runs `body` as a normal user: here when the test runs as one, else in a child process that became nobody.
void asNormalUser(const std::function<void()>& body) {
    // Without root the body runs in this process, and its failures are recorded directly. Under
    // root they would be recorded in the memory of the child, so the exit status has to carry them
    // back.
    if (!runningAsRoot()) {
        body();
        return;
    }
    const auto user = nobody();
    ASSERT_TRUE(user) << "running as root, and there is no user \"nobody\" to run the tests as";
    // Output still buffered at the fork would exist in both processes and be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The order matters: groups and group id can be changed only while the process is still
        // root, so the user id goes last. Without setgroups the child would keep root's
        // supplementary groups and the rights they give.
        if (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0) {
            // Status 3 tells this failure from a failed body, which gives 1. _exit leaves without
            // running the exit handlers and static destructors copied from the parent.
            std::fprintf(stderr, "could not become the user nobody\n");
            ::_exit(3);
        }
        // The child inherits the failures of the test so far: only the ones the body adds count.
        const auto failures = [] {
            const ::testing::TestResult* result =
                ::testing::UnitTest::GetInstance()->current_test_info()->result();
            // Counts the failed parts of the running test, so several failures in the body count
            // as several.
            int n = 0;
            for (int i = 0; i < result->total_part_count(); ++i)
                n += result->GetTestPartResult(i).failed();
            return n;
        };
        // If the test had 2 failures before the fork, the child starts with 2. Ending with 2 gives
        // status 0, ending with 3 gives status 1.
        const int before = failures();
        body();
        // _exit does not flush stdio, so without this line the messages of the body could be lost.
        std::fflush(nullptr);
        ::_exit(failures() > before ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status of its own, so WIFEXITED is asked first and a
    // crash counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as the user nobody failed (its messages are above); status " << status;
}

// Gives a test a temporary folder of its own, in which the cases make their subfolders, so stores
// and lock files of different cases do not meet.
class StoreSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the string has to be writable.
        // It creates the folder for its owner alone; the mode 0755 set below lets the user nobody
        // enter it as well.
        std::string pattern = (fs::temp_directory_path() / "store_safety_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::chmod(dir_.c_str(), 0755);
    }
    void TearDown() override {
        // Folders made read-only by a case must become writable again to be removed.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.is_directory()) ::chmod(e.path().c_str(), 0755);
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not end the test run.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Creates the folder when needed and accepts one that already exists.
    fs::path folder(const std::string& name) const {
        fs::path p = dir_ / name;
        fs::create_directories(p);
        return p;
    }

    // A store holding coins = `coins`, closed normally (no log beside it).
    static void makeStore(const fs::path& path, int coins) {
        // The store is closed when prefs leaves the scope, and that is what puts the values in the
        // file. A caller may therefore open, copy or damage the file straight afterwards.
        auto prefs = Prefs::open(path.string());
        ASSERT_TRUE(prefs);
        prefs->setInt("coins", coins);
        prefs->setString("name", "ann");
    }

    fs::path dir_;
};

// ---------------------------------------------------------------------------------------------------------------
// A store this user cannot write opens in memory, says why at once, says what was lost at quit, and leaves
// every file exactly as it was.

TEST_F(StoreSafety, AStoreThatCannotBeWrittenIsReportedAtOnceAndKeptInMemoryWithoutTouchingAFile) {
    struct Case {
        const char* name;
        // Runs with the test's own rights, after the folder was handed to the user the store runs as.
        std::function<void(const fs::path& folder, const fs::path& store)> arrange;
        // The same words are looked for in the line logged at quit, so a case names one reason for
        // all of these places.
        const char* reason;       // in cannotSave() and in the error line
        // Without a value the test expects the fallback it passes to getInt, which is -1.
        std::optional<int> coins; // what the store reads, when it could read the file
        // Such a case gives files to another owner, which takes root, and is left out of a normal
        // run.
        bool needsAnotherUser = false;
    };
    // A folder without write permission matters even when the file itself is writable, because the
    // log and its index are created beside the store. The first cases read the 5 that makeStore
    // wrote. The last reads 9, which stands only in the log, so the log has to be read although it
    // cannot be written.
    const std::vector<Case> cases = {
        {"read-only file", [](const fs::path&, const fs::path& store) { ::chmod(store.c_str(), 0444); },
         "is read-only (mode 0444", 5},
        {"read-only folder", [](const fs::path& f, const fs::path&) { ::chmod(f.c_str(), 0555); },
         "read-only", 5},
        {"read-only folder and no store yet",
         [](const fs::path& f, const fs::path& store) {
             // The store is removed while the folder is still writable, since deleting a file
             // needs write permission on its folder.
             fs::remove(store);
             ::chmod(f.c_str(), 0555);
         },
         "read-only", std::nullopt},
        {"read-only folder, an empty file and its log",
         [](const fs::path& f, const fs::path& store) {
             // Both files are written before the folder is closed for writing. The log is filler
             // and holds no values, so nothing is expected to be read.
             writeBytes(store, "");
             writeBytes(store.string() + "-wal", std::string(4096, 'w'));
             ::chmod(f.c_str(), 0555);
         },
         "read-only", std::nullopt},
        {"a log and index left by a run as another user",
         [](const fs::path&, const fs::path& store) {
             // That run was killed with its last writes in the log: the files stay, owned by it.
             const pid_t pid = ::fork();
             // The store is opened in a child so that it can be killed without its destructor.
             // endFrame puts the 9 in the log, and the kill prevents the normal close that would
             // move it into the file.
             if (pid == 0) {
                 auto prefs = Prefs::open(store.string());
                 if (!prefs) ::_exit(1);
                 prefs->setInt("coins", 9);
                 prefs->endFrame();
                 ::raise(SIGKILL);
             }
             // The status is not examined: if the child never opened the store there is no log,
             // and the change of owner below fails and says so.
             int status = 0;
             ::waitpid(pid, &status, 0);
             // SQLite run as root gives new files the owner of the store, so the other user is made here.
             for (const char* suffix : {"-wal", "-shm"})
                 ASSERT_EQ(::lchown((store.string() + suffix).c_str(), 0, 0), 0) << suffix;
         },
         "was left by another user (root", 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is passed over by hand because GTEST_SKIP would leave the whole test and not
        // just this turn of the loop.
        if (c.needsAnotherUser && !runningAsRoot()) {
            std::printf("[ SKIPPED  ] case \"%s\": making files of another user needs a test run as root\n",
                        c.name);
            continue;
        }
        const fs::path f = folder(c.name);
        const fs::path store = f / "prefs.sqlite";
        // The order of these steps counts. The case changes modes and owners after the hand-over,
        // which would otherwise undo a change of owner, and the snapshot comes last so that the
        // case's own changes are part of the starting state.
        makeStore(store, 5);
        handOver(f);
        c.arrange(f, store);
        const auto before = snapshot(f);
        asNormalUser([&] {
            {
                // The capture begins before the open, because the first report is made while
                // opening.
                LogCapture log;
                auto prefs = Prefs::open(store.string());
                ASSERT_TRUE(prefs) << "the game still starts";
                EXPECT_NE(prefs->cannotSave().find(c.reason), std::string::npos) << prefs->cannotSave();
                const std::string errors = errorsOf(log);
                EXPECT_NE(errors.find(store.string() + " cannot be saved: "), std::string::npos) << errors;
                EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
                // Reads what was in the file or its log, so a store that cannot be saved still
                // shows the player's old progress where it is readable.
                EXPECT_EQ(prefs->getInt("coins", -1), c.coins.value_or(-1));
                // Two values change, and the same two are counted as unsaved after the frame and
                // as lost at quit. The frame that fails to save must neither drop them nor count
                // them as done.
                prefs->setInt("coins", 11);
                prefs->setString("name", "bob");
                prefs->endFrame();
                EXPECT_EQ(prefs->getInt("coins"), 11) << "values live in memory";
                EXPECT_EQ(prefs->unsavedCount(), 2u);
                EXPECT_FALSE(prefs->flush());
                // Clearing here leaves only the lines of the quit in the log, so the report made
                // at opening cannot satisfy the checks below.
                log.clear();
                // Destroying the store stands for quitting the game.
                prefs.reset();
                const std::string atQuit = errorsOf(log);
                EXPECT_NE(atQuit.find("lost with this quit: 2 values"), std::string::npos) << atQuit;
                EXPECT_NE(atQuit.find(c.reason), std::string::npos) << atQuit;
            }
        });
        // Compared after the store is closed, so the close itself is also held to leaving the
        // files alone.
        EXPECT_EQ(snapshot(f), before);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Locks held by another program

// Holds the write lock of a store through a connection of its own, as a backup tool or an SQLite browser
// does.
class LockHolder {
  public:
    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would take it only at the first
    // write, and the store under test would meet no lock.
    explicit LockHolder(const fs::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // The releasing thread uses the connection, so it has to be joined before the connection is
    // closed. Destroying a thread that is still joinable would also end the program.
    ~LockHolder() {
        release();
        sqlite3_close(db_);
    }
    // May be called once per holder, since assigning to a thread that is still joinable ends the
    // program.
    void releaseAfter(std::chrono::milliseconds delay) {
        releaser_ = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        });
    }
    void release() {
        // When a releaser was started it does the rollback itself, and waiting for it is enough. A
        // second call, such as the one from the destructor after an explicit release, finds no
        // thread and sends a ROLLBACK with no transaction open; its error is ignored.
        if (releaser_.joinable())
            releaser_.join();
        else
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

  private:
    sqlite3* db_ = nullptr;
    std::thread releaser_;
};

TEST_F(StoreSafety, AFrameNeverWaitsForALockAndTheNextFrameSaves) {
    const fs::path store = folder("locked") / "prefs.sqlite";
    auto prefs = Prefs::open(store.string());
    ASSERT_TRUE(prefs);
    // One commit before the lock shows that saving works and gives the count that the later checks
    // start from.
    prefs->setInt("coins", 1);
    prefs->endFrame();
    const auto commits = prefs->commitCount();

    LogCapture log;
    {
        LockHolder holder(store);
        // The lock goes away long before a waiting commit would give up: only a commit that does not wait
        // misses it.
        holder.releaseAfter(std::chrono::milliseconds(150));
        // This frame must come back without a commit: the count stays as it was, one value is
        // unsaved, and reading gives the new 2 from memory.
        prefs->setInt("coins", 2);
        prefs->endFrame();
        EXPECT_EQ(prefs->commitCount(), commits) << "the frame waited for the lock";
        EXPECT_EQ(prefs->unsavedCount(), 1u);
        EXPECT_EQ(prefs->getInt("coins"), 2);
        EXPECT_TRUE(log.contains("another program holds the store's lock")) << errorsOf(log);
        // Both frames have to finish within the 150 ms before the releaser lets go. A pause added
        // between them would let this commit succeed and fail the test.
        prefs->endFrame();
        EXPECT_EQ(prefs->commitCount(), commits) << "still locked: the next frame tries and goes on";
        holder.release();
    }
    // The value left over from two failed frames goes out in a single commit, so the count rises
    // by 1 and not by 2.
    prefs->endFrame();
    EXPECT_EQ(prefs->commitCount(), commits + 1);
    EXPECT_EQ(prefs->unsavedCount(), 0u);
    EXPECT_TRUE(log.contains("saving works again"));
    const std::string errors = errorsOf(log);
    // Finding the same place from the front and from the back means that the text does not occur
    // twice, although two frames failed.
    EXPECT_EQ(errors.find("saving failed"), errors.rfind("saving failed"))
        << "one line for the run of failures";
}

TEST_F(StoreSafety, AFlushWaitsForAShortLockAndGivesUpOnALongOneSayingWhatIsNotSaved) {
    const fs::path store = folder("flush") / "prefs.sqlite";
    auto prefs = Prefs::open(store.string());
    ASSERT_TRUE(prefs);
    {
        LockHolder holder(store);
        // The 400 ms have to stay shorter than the time a flush is willing to wait. Unlike a
        // frame, a flush may hold up its caller to get the values saved.
        holder.releaseAfter(std::chrono::milliseconds(400));
        prefs->setInt("coins", 3);
        EXPECT_TRUE(prefs->flush()) << "a lock held for a moment is waited for";
    }
    EXPECT_EQ(prefs->unsavedCount(), 0u);

    LogCapture log;
    {
        // No release is scheduled this time, so the lock outlasts both the flush and the quit and
        // is given up only at the end of the block.
        LockHolder holder(store);
        prefs->setInt("coins", 4);
        prefs->setInt("best", 40);
        EXPECT_FALSE(prefs->flush());
        bool warned = false;
        // The count and the cause have to stand in the same warning line; two lines that each hold
        // half would not do.
        for (const auto& line : log.lines())
            warned = warned ||
                     (line.level == LogLevel::Warning && line.text.find("2 values") != std::string::npos &&
                      line.text.find("lock") != std::string::npos);
        EXPECT_TRUE(warned) << "the flush names how many values wait and why";
        log.clear();
        prefs.reset(); // the quit, with the lock still held
        const std::string atQuit = errorsOf(log);
        EXPECT_NE(atQuit.find("lost with this quit: 2 values"), std::string::npos) << atQuit;
        EXPECT_NE(atQuit.find("lock"), std::string::npos) << atQuit;
    }
    // Read after the holder is gone. The file has the 3 of the flush that succeeded, while the 4
    // was reported as lost and did not get in.
    EXPECT_EQ(queryInt(store, "SELECT ivalue FROM prefs WHERE key = 'coins'"), 3);
}

// ---------------------------------------------------------------------------------------------------------------
// One game process per store

TEST_F(StoreSafety, ASecondProcessIsRefusedNamingTheFileAndTheHolderUntilTheHolderDies) {
    const fs::path store = folder("two") / "prefs.sqlite";
    // The child sends one byte once its store is open and its value saved, so the parent does not
    // have to guess how long to wait.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto prefs = Prefs::open(store.string());
        if (!prefs) ::_exit(1);
        prefs->setInt("coins", 21);
        prefs->endFrame();
        (void)!::write(ready[1], "r", 1);
        // The child keeps the store open, and with it the lock, until it is killed. No destructor
        // runs, which is what makes it stand for a crash.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // The parent has closed its own write end above. If the child exits early, no writer is left
    // and the read returns 0, so the test fails with a message and does not hang.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the first process did not open the store";
    ::close(ready[0]);
    {
        LogCapture log;
        // A refused open gives a null store, unlike one that cannot be written, which opens in
        // memory.
        EXPECT_EQ(Prefs::open(store.string()), nullptr);
        const std::string errors = errorsOf(log);
        EXPECT_NE(errors.find(store.string()), std::string::npos) << errors;
        // The process id tells the player which program to close, so it has to be the holder's and
        // not that of the process refused.
        EXPECT_NE(errors.find("process " + std::to_string(child)), std::string::npos) << errors;
        EXPECT_NE(errors.find(store.string() + ".lock"), std::string::npos) << errors;
    }
    // A crash releases the lock: the kernel holds it, not a file.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto prefs = Prefs::open(store.string());
    ASSERT_TRUE(prefs) << "the lock of a killed process is gone";
    // The 21 was saved by endFrame but the store was never closed, so it has to be recovered from
    // what the killed process left.
    EXPECT_EQ(prefs->getInt("coins"), 21);
    LogCapture log;
    // The first store is still open in this very process. POSIX record locks belong to a process
    // and do not conflict within it, so this case needs checking apart from that of two processes.
    EXPECT_EQ(Prefs::open(store.string()), nullptr) << "a second store on the file in one process";
    EXPECT_NE(errorsOf(log).find("process " + std::to_string(::getpid())), std::string::npos)
        << errorsOf(log);
}

// ---------------------------------------------------------------------------------------------------------------
// Formats

TEST_F(StoreSafety, AStoreOfANewerFormatIsRefusedAndLeftExactlyAsItIs) {
    struct Case {
        const char* name;
        bool inTheLog; // the newer header is still in the write-ahead log beside the file
    };
    for (const Case c : {Case{"in the file", false}, Case{"in its log", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path f = folder(std::string("newer ") + c.name);
        const fs::path store = f / "prefs.sqlite";
        makeStore(store, 5);
        if (!c.inTheLog) {
            // The connection is the only one, so closing it puts the new version number in the
            // main file and leaves no log.
            runSql(store, "PRAGMA user_version = 7");
        } else {
            // The newer game was killed before its log reached the file.
            const pid_t pid = ::fork();
            // The kill comes before the connection is closed, so the version 7 stays in the log
            // and the file beside it still shows the old one. Looking at the file's header alone
            // would miss it.
            if (pid == 0) {
                sqlite3* db = nullptr;
                sqlite3_open(store.c_str(), &db);
                sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA user_version = 7", nullptr, nullptr,
                             nullptr);
                ::raise(SIGKILL);
            }
            ::waitpid(pid, nullptr, 0);
            // Makes sure the case is set up as meant: without a log it would test the same thing
            // as the first one.
            ASSERT_GT(fs::file_size(store.string() + "-wal"), 0u);
        }
        // The log counts in this snapshot, so a refusal that moved it into the file would be seen
        // as a change.
        const auto before = snapshot(f);
        LogCapture log;
        EXPECT_EQ(Prefs::open(store.string()), nullptr);
        const std::string errors = errorsOf(log);
        EXPECT_NE(errors.find(store.string()), std::string::npos) << errors;
        EXPECT_NE(errors.find("made by a newer version of the game (format 7; this build reads 2)"),
                  std::string::npos)
            << errors;
        // Files added beside the store would show up here as well, so a refused store gets no copy
        // and is not set aside.
        EXPECT_EQ(snapshot(f), before);
    }
}

TEST_F(StoreSafety, AStoreOfTheOlderFormatIsUpgradedInPlaceAfterACopyIsKept) {
    const fs::path f = folder("older");
    const fs::path store = f / "prefs.sqlite";
    // Format 1, as the earlier builds wrote it, with one row that holds no valid value.
    const std::string formatOne =
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, ivalue INTEGER, fvalue "
        "REAL,"
        " svalue TEXT) WITHOUT ROWID; PRAGMA application_id = 1416195188; PRAGMA user_version = 1;"
        "INSERT INTO prefs VALUES('coins', 1, 250, NULL, NULL), ('speed', 2, 1075838976, 2.5, NULL),"
        " ('name', 3, NULL, NULL, 'ann'), ('broken', 1, 'not a number', NULL, NULL);";
    // The second run puts a store of format 1 back where the copy of the first run still lies.
    // That copy must not be overwritten, so the new one takes the name ending in "-2".
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("upgrade " + std::to_string(run));
        // In the first run there is nothing to remove, and fs::remove then just returns false.
        fs::remove(store);
        runSql(store, formatOne);
        LogCapture log;
        {
            auto prefs = Prefs::open(store.string());
            ASSERT_TRUE(prefs);
            EXPECT_EQ(prefs->getInt("coins"), 250);
            EXPECT_EQ(prefs->getFloat("speed"), 2.5f);
            EXPECT_EQ(prefs->getString("name"), "ann");
            // The row's kind calls for a whole number, but its column holds text that SQLite
            // cannot convert and so keeps as text. The entry is left out of the upgraded store and
            // remains in the copy.
            EXPECT_FALSE(prefs->hasKey("broken"));
            // A change made after the upgrade tells the two files apart: the store has to end with
            // 260 and the copy to stay at 250.
            prefs->setInt("coins", 260);
        }
        const std::string copy = store.string() + (run == 1 ? ".format-1" : ".format-1-2");
        EXPECT_TRUE(log.contains("upgraded from format 1 to format 2")) << copy;
        EXPECT_TRUE(log.contains(copy)) << "the copy is named";
        EXPECT_TRUE(log.contains("1 entries without a valid value")) << "what the upgrade left out is said";
        EXPECT_EQ(queryInt(store, "PRAGMA user_version"), 2);
        EXPECT_EQ(queryInt(store, "SELECT ivalue FROM prefs WHERE key = 'coins'"), 260);
        EXPECT_EQ(queryInt(copy, "PRAGMA user_version"), 1);
        // Four rows, the invalid one included: the copy is of the file as it was, not of what
        // could be read from it.
        EXPECT_EQ(queryInt(copy, "SELECT count(*) FROM prefs"), 4) << "the copy keeps every row";
        EXPECT_EQ(queryInt(copy, "SELECT ivalue FROM prefs WHERE key = 'coins'"), 250);
        // Upgraded once: the next open says nothing.
        LogCapture again;
        // The store is a temporary and closes again at the end of this line. The block above has
        // already closed its own, without which this open would be refused.
        EXPECT_TRUE(Prefs::open(store.string()));
        EXPECT_TRUE(again.lines().empty()) << errorsOf(again);
    }
}

TEST_F(StoreSafety, AKillDuringTheUpgradeLeavesTheOldStoreOrTheNewOneAndOnlyWholeCopies) {
    const fs::path f = folder("upgrade kills");
    const fs::path store = f / "prefs.sqlite";
    // Enough rows to make the upgrade take some time, so that kills at different delays can land
    // at different points of it.
    constexpr int kRows = 20000;
    runSql(f / "source.sqlite",
           "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, ivalue INTEGER, fvalue "
           "REAL,"
           " svalue TEXT) WITHOUT ROWID; PRAGMA application_id = 1416195188; PRAGMA user_version = 1;"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(kRows - 1) + ") INSERT INTO prefs SELECT 'k' || i, 1, i, NULL, NULL FROM n");
    // The old store is built once and its bytes are written back for each run. Its name does not
    // begin with "prefs.sqlite", so the cleanup in the loop leaves it alone.
    const std::string formatOne = readBytes(f / "source.sqlite");
    // The kills come 0, 4, 8 and so on up to 44 ms after the fork.
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        for (const auto& e : fs::directory_iterator(f))
            if (e.path().filename().string().starts_with("prefs.sqlite")) fs::remove(e.path());
        writeBytes(store, formatOne);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Opening is what upgrades. A child that finishes early exits and waits to be
            // collected, so its process id is not reused and the late kill below does no harm.
            Prefs::open(store.string());
            ::_exit(0);
        }
        // Spread over the copy and the rebuild; where each kill lands does not matter, only what it leaves.
        std::this_thread::sleep_for(std::chrono::milliseconds(run * 4));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        // This open may meet the old store, the new one or remains of the interrupted work, and
        // has to give all the values in each of these cases.
        auto prefs = Prefs::open(store.string());
        ASSERT_TRUE(prefs);
        // Key k5 holds 5 and so on, so any row can be checked without a list. Steps of 997 take 21
        // samples up to 19940; the last row, 19999, is not a multiple and is checked on its own.
        for (int i = 0; i < kRows; i += 997)
            ASSERT_EQ(prefs->getInt("k" + std::to_string(i), -1), i);
        ASSERT_EQ(prefs->getInt("k" + std::to_string(kRows - 1), -1), kRows - 1);
        // The store is closed before its files are counted and queried, so no work of this process
        // is still under way in them.
        prefs.reset();
        EXPECT_EQ(queryInt(store, "PRAGMA user_version"), 2);
        int copies = 0;
        for (const auto& e : fs::directory_iterator(f)) {
            const std::string name = e.path().filename().string();
            // A name ending in ".partial" marks a copy that was cut off. It may be left behind, as
            // long as nothing unfinished carries the name of a whole copy.
            if (!name.starts_with("prefs.sqlite.format-1") || name.ends_with(".partial")) continue;
            ++copies;
            EXPECT_EQ(queryInt(e.path(), "PRAGMA user_version"), 1) << name;
            EXPECT_EQ(queryInt(e.path(), "SELECT count(*) FROM prefs"), kRows) << name << " is a whole copy";
        }
        // The number is not fixed at 1, because a kill after the copy but before the end of the
        // rebuild can make the next open keep another.
        EXPECT_GE(copies, 1);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The write-ahead log is never lost

// A store whose last values are still only in its log: a copy of the file and the log of a live store.
struct LoggedStore {
    // The bytes of the store file and of the "-wal" file beside it, taken at the same moment.
    std::string main;
    std::string log;
};

// The two files are read while the store is still open. Closing it would move the log into the
// file, and the log these tests need would be gone. If the store cannot be opened, both texts come
// back empty.
LoggedStore loggedStore(const fs::path& scratch) {
    LoggedStore out;
    auto prefs = Prefs::open(scratch.string());
    EXPECT_TRUE(prefs);
    if (!prefs) return out;
    for (int i = 0; i < 50; ++i)
        prefs->setInt("coins" + std::to_string(i), i);
    prefs->endFrame();
    out.main = readBytes(scratch);
    out.log = readBytes(scratch.string() + "-wal");
    EXPECT_GT(out.log.size(), 0u);
    return out;
}

TEST_F(StoreSafety, AnEmptyOrMissingFileBesideANonEmptyLogIsSetAsideWithTheLogByteForByte) {
    const LoggedStore source = loggedStore(folder("source") / "prefs.sqlite");
    struct Case {
        const char* name;
        // An empty text and no value are different cases here: the first makes a file of 0 bytes,
        // the second makes none.
        std::optional<std::string> main; // none: no store file at all
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"an empty file", std::string(), "the file is empty, but the write-ahead log beside it holds"},
        {"no file", std::nullopt, "there is no store file, only a write-ahead log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path f = folder(c.name);
        const fs::path store = f / "prefs.sqlite";
        if (c.main) writeBytes(store, *c.main);
        // The log is genuine and holds real values, so throwing it away would lose progress that
        // might still be recovered by hand.
        writeBytes(store.string() + "-wal", source.log);
        LogCapture log;
        {
            auto prefs = Prefs::open(store.string());
            ASSERT_TRUE(prefs);
            // The game goes on with a new, empty store. The values of the log are kept but not
            // taken over.
            EXPECT_FALSE(prefs->hasKey("coins1"));
            prefs->setInt("fresh", 1);
        }
        const std::string errors = errorsOf(log);
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        EXPECT_NE(errors.find(store.string() + ".corrupt-1-wal"), std::string::npos) << errors;
        // The texts are compared inside EXPECT_TRUE so that a failure does not print the whole
        // binary log, as EXPECT_EQ would.
        EXPECT_TRUE(readBytes(store.string() + ".corrupt-1-wal") == source.log)
            << "the log is kept byte for byte";
        // A file is set aside only if there was one: with no store file, the log alone gets the
        // new name.
        EXPECT_EQ(fs::exists(store.string() + ".corrupt-1"), c.main.has_value());
        if (c.main) {
            EXPECT_EQ(fs::file_size(store.string() + ".corrupt-1"), 0u);
        }
        // The value written after the set-aside has to be there on reopening, so the new store is
        // a working one on disk and not just in memory.
        auto reopened = Prefs::open(store.string());
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->getInt("fresh"), 1);
    }
}

TEST_F(StoreSafety, AKillBetweenTheStepsOfASetAsideNeverLeavesALogWithoutItsFile) {
    const LoggedStore source = loggedStore(folder("source") / "prefs.sqlite");
    struct Pair {
        const char* name;
        std::string main;
        std::string log;
    };
    const std::vector<Pair> pairs = {
        {"an empty file and its log", "", source.log},
        {"a damaged file and its log", std::string(8192, 'x'), std::string(5000, 'w')},
    };
    for (const auto& pair : pairs) {
        // The numbers are those the set-aside passes to its hook. If steps are added or removed
        // there, this range has to follow.
        for (int killedAt = 0; killedAt <= 3; ++killedAt) {
            SCOPED_TRACE(std::string(pair.name) + ", killed at step " + std::to_string(killedAt));
            // A folder for each pair and step keeps the numbering of set-aside files at 1, which
            // the checks below rely on.
            const fs::path f = folder(std::string(pair.name) + std::to_string(killedAt));
            const fs::path store = f / "prefs.sqlite";
            const std::string aside = store.string() + ".corrupt-1";
            writeBytes(store, pair.main);
            writeBytes(store.string() + "-wal", pair.log);
            // The child's log lines come back through a pipe: a report made before the kill counts.
            int lines[2];
            ASSERT_EQ(::pipe(lines), 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(lines[0]);
                // Each line goes straight to the pipe by write, with no buffer in between, so a
                // line logged just before the kill still arrives.
                log::addSink([fd = lines[1]](const LogLine& line) {
                    const std::string text = line.text + "\n";
                    (void)!::write(fd, text.data(), text.size());
                });
                // The hook is called from inside the set-aside, so the kill lands exactly at the
                // chosen step and does not depend on timing.
                Prefs::setSetAsideStepHook([killedAt](int step) {
                    if (step == killedAt) ::raise(SIGKILL);
                });
                Prefs::open(store.string());
                ::_exit(0);
            }
            ::close(lines[1]);
            std::string childLog;
            char buffer[4096];
            // Reads until the pipe ends, which happens when the child dies, since the parent has
            // closed its own write end. Reading comes before waitpid because a child that filled
            // the pipe would otherwise block while the parent waited for it.
            for (ssize_t n; (n = ::read(lines[0], buffer, sizeof buffer)) > 0;)
                childLog.append(buffer, static_cast<std::size_t>(n));
            ::close(lines[0]);
            int status = 0;
            ::waitpid(pid, &status, 0);
            // An ordinary exit would mean that the hook was never called with this number, and the
            // case would have tested nothing.
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed inside the set-aside:\n"
                                             << childLog;
            // The state the kill left: the log is either still beside the file or already under the new name
            // beside the file's new name, never alone.
            const bool logAtOldName = fs::exists(store.string() + "-wal");
            EXPECT_TRUE(logAtOldName ? fs::exists(store) : fs::exists(aside))
                << "a log without its file: SQLite would delete it";
            // Wherever the log is at this moment, its bytes have to be whole: a kill must not
            // leave it half copied.
            EXPECT_TRUE(readBytes(logAtOldName ? store.string() + "-wal" : aside + "-wal") == pair.log);

            LogCapture log;
            {
                // The next start has to finish what was interrupted, using the same name, and then
                // begin a fresh store.
                auto prefs = Prefs::open(store.string());
                ASSERT_TRUE(prefs);
                EXPECT_FALSE(prefs->hasKey("coins1"));
                prefs->setInt("fresh", 1);
            }
            // Depending on the step, the report comes from the killed process or from the one that
            // finished the work. One of the two has to name the new file.
            EXPECT_TRUE(childLog.find(aside) != std::string::npos || log.contains(aside))
                << "the set-aside is reported:\n"
                << childLog << errorsOf(log);
            EXPECT_TRUE(readBytes(aside + "-wal") == pair.log) << "the log is kept byte for byte";
            EXPECT_TRUE(readBytes(aside) == pair.main) << "the file is kept byte for byte";
            // Taking the remains of the first attempt for new damage would start a second set, so
            // the missing ".corrupt-2" shows that the work was continued.
            EXPECT_FALSE(fs::exists(store.string() + ".corrupt-2")) << "one set-aside, not two";
            auto reopened = Prefs::open(store.string());
            ASSERT_TRUE(reopened);
            EXPECT_EQ(reopened->getInt("fresh"), 1) << "the fresh store is its own file, not the kept one";
            // Checked again after the fresh store has been written and reopened: if both names led
            // to the same file, those writes would have changed the kept bytes.
            EXPECT_TRUE(readBytes(aside) == pair.main);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// What the store reads reaches the log bounded and escaped

TEST_F(StoreSafety, AHostileKeyReachesTheLogCutAndEscaped) {
    const fs::path store = folder("keys") / "prefs.sqlite";
    makeStore(store, 1);
    // An escape sequence that colours a terminal, a line break, and 1048576 letters. With the 9
    // bytes in front of them the key is 1048585 bytes long, the size that the log line has to
    // state.
    const std::string key = std::string("\x1b[31mred\n") + std::string(1 << 20, 'k');
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // The row names a kind but has no value in any column, so it is invalid and the store has to
    // report it together with its key.
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO prefs VALUES(?1, 1, NULL, NULL, NULL)", -1, &s, nullptr),
              SQLITE_OK);
    // SQLITE_STATIC tells SQLite to use the text where it lies and not to copy it. That holds here
    // because key outlives the statement.
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);

    LogCapture log;
    auto prefs = Prefs::open(store.string());
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(prefs->hasKey(key));
    const std::string errors = errorsOf(log);
    EXPECT_LT(errors.size(), 1000u) << "a megabyte key gives a line of a few hundred bytes";
    // The escape byte and the line break have to appear as the visible texts \x1b and \n, so a key
    // can neither colour the terminal nor start a line of its own in the log.
    EXPECT_NE(errors.find("\"\\x1b[31mred\\nkkk"), std::string::npos) << errors;
    EXPECT_NE(errors.find("(cut, " + std::to_string(key.size()) + " bytes in all)"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find('\x1b'), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------------
// The game program: the exit status and the line on standard error

struct GameRun {
    // The raw status from waitpid, to be read with WIFEXITED and WEXITSTATUS. The -1 stays when
    // the game could not be started, and does not pass for a normal exit.
    int status = -1;
    std::string out;
    std::string err;
};

// The variable wins when it is set and not empty. Otherwise the game is looked for one folder
// above the one that holds the test program: for build/tests/all that is build/tiltrun.
std::string tiltrunPath() {
    if (const char* env = std::getenv("TILT_TILTRUN"); env && *env) return env;
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tiltrun").string();
}

// Runs the game headless with a one-line script on `store`; standard error is kept.
GameRun runGame(const fs::path& store, const fs::path& scratch) {
    GameRun run;
    const fs::path script = scratch / "script.scn";
    const fs::path err = scratch / "stderr.txt";
    const fs::path out = scratch / "stdout.txt";
    // The notice is an object of the running scene, there for the window to draw.
    writeBytes(script, "set pref:TotalCoins 1\nframes 3\nprint @SaveNotice.Text.text\n");
    std::string program = tiltrunPath();
    // argv holds pointers into these strings, so they have to stay alive and unchanged until the
    // game has been started.
    std::vector<std::string> args = {program,         "--headless", "--script",
                                     script.string(), "--prefs",    store.string()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The output goes to files and not to pipes, so the game cannot block on a full pipe while
    // this process waits for it to end.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number directly. The run then goes back with status -1 and no
    // text, and the caller's check of the status fails.
    if (failed != 0) return run;
    ::waitpid(pid, &run.status, 0);
    run.out = readBytes(out);
    run.err = readBytes(err);
    return run;
}

TEST_F(StoreSafety, TheGameRefusesAStoreInUseOrOfANewerFormatWithStatus2AndStartsOnAReadOnlyOneSayingSo) {
    // Checked first so that a game that was not built gives one clear message and not a row of
    // failed runs.
    ASSERT_TRUE(fs::exists(tiltrunPath()))
        << "the game program is not at " << tiltrunPath() << "; build tiltrun or set TILT_TILTRUN";
    {
        const fs::path f = folder("in use");
        const fs::path store = f / "prefs.sqlite";
        // The holder stays open until the end of the block, so the game meets a store in use, and
        // the process it has to name is this test.
        auto holder = Prefs::open(store.string());
        ASSERT_TRUE(holder);
        const GameRun run = runGame(store, f);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.status << "\n" << run.err;
        EXPECT_NE(run.err.find("in use by another game process (process " + std::to_string(::getpid())),
                  std::string::npos)
            << run.err;
    }
    {
        const fs::path f = folder("newer");
        const fs::path store = f / "prefs.sqlite";
        makeStore(store, 5);
        // Closing the connection puts the version in the file, so the game meets it there and not
        // in a log.
        runSql(store, "PRAGMA user_version = 9");
        const GameRun run = runGame(store, f);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.status << "\n" << run.err;
        EXPECT_NE(run.err.find("format 9; this build reads 2"), std::string::npos) << run.err;
    }
    const fs::path f = folder("read-only");
    const fs::path store = f / "prefs.sqlite";
    makeStore(store, 5);
    // The owner is changed before the mode, so that the store is read-only for its own user and no
    // one else's rights come into play.
    handOver(f);
    ::chmod(store.c_str(), 0444);
    asNormalUser([&] {
        // The script and the outputs get a folder outside the one with the store, made by the user
        // who runs the game so that it can be written. The process id keeps runs at the same time
        // apart.
        const fs::path scratch =
            fs::temp_directory_path() / ("store_safety_run_" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        const GameRun run = runGame(store, scratch);
        fs::remove_all(scratch);
        // A store that cannot be saved does not stop the game: it runs the script to its end and
        // exits with 0, unlike the two refusals above.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.err;
        EXPECT_NE(run.err.find("Progress cannot be saved: the file " + store.string() + " is read-only"),
                  std::string::npos)
            << run.err;
        // The loss is reported a second time at the end, now that the value set by the script is
        // really gone.
        EXPECT_NE(run.err.find("lost with this quit"), std::string::npos) << run.err;
        // The same sentence has to be in the scene as well as on standard error, since a player
        // who starts the game from a menu sees no terminal.
        EXPECT_NE(
            run.out.find("@SaveNotice.Text.text = \"Progress cannot be saved: the file " + store.string()),
            std::string::npos)
            << run.out;
    });
}

} // namespace
} // namespace tr
