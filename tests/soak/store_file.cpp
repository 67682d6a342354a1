/*
 * Reads the store's SQLite table into typed rows and checks them against a live store's memory.
 * readStoreFile turns each row into a StoredValue, and readLive builds the same type through the
 * getters of tr::Prefs, so compareWithLive can set the two side by side. Rows must be loaded
 * successfully before comparing, because a failed read can leave a partial map. gameKeys supplies
 * extra keys, so that a key held in memory but absent from the file is noticed too.
 */
#include "tests/soak/store_file.h"

#include <bit>
#include <cstring>
#include <sqlite3.h>

#include "game/progress/keys.h"
#include "platform/core/reflect.h"

namespace soak {

namespace {

// Two different defaults tell "holds this kind" from "missing or of another kind".
constexpr int32_t kIntProbeA = -2147483647;
constexpr int32_t kIntProbeB = 2147483646;

} // namespace

// Only the field that kind selects is printed; the other two carry no meaning.
std::string StoredValue::describe() const {
    switch (kind) {
    case Kind::Int:
        return "int " + std::to_string(i);
    case Kind::Float:
        return "float " + tr::formatNumber(f);
    case Kind::String:
        return "string \"" + s + "\"";
    }
    return "?";
}

// The map is emptied first, and a failure midway leaves the rows read so far in it, so use rows
// only after true.
bool readStoreFile(const std::string& path, StoreRows& rows, std::string& error) {
    rows.clear();
    sqlite3* db = nullptr;
    // Read-only without the create flag, so a missing file is an error rather than a new empty
    // database.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; it holds the message and
        // still has to be closed. Closing null does nothing.
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    // Waits up to two seconds for a lock held by another connection before giving up with a busy
    // error.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* s = nullptr;
    // The column numbers 0 to 3 used below follow the order of this list.
    rc = sqlite3_prepare_v2(db, "SELECT key, kind, ivalue, svalue FROM prefs", -1, &s, nullptr);
    if (rc != SQLITE_OK) {
        error = "cannot read " + path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    // rc outlives the loop, because its last value tells a finished table from a broken read.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        StoredValue v;
        const int64_t kind = sqlite3_column_int64(s, 1);
        const int64_t i = sqlite3_column_int64(s, 2);
        if (kind == 1) {
            v.kind = StoredValue::Kind::Int;
            v.i = static_cast<int32_t>(i);
        } else if (kind == 2) {
            v.kind = StoredValue::Kind::Float;
            // The column holds the float's bit pattern, not its numeric value: 1065353216 is
            // 0x3F800000 and becomes 1.0f. The cast keeps the low 32 bits, so a sign-extended
            // -1082130432 still gives 0xBF800000, which is -1.0f.
            v.f = std::bit_cast<float>(static_cast<uint32_t>(i));
        } else if (kind == 3) {
            v.kind = StoredValue::Kind::String;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
            // The explicit byte length keeps text with embedded zero bytes whole. A NULL column
            // gives length 0 and so an empty string.
            v.s.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, 3)));
        } else {
            // The key belongs to the statement, so it is copied into the message before the
            // statement is finalized.
            error = path + ": row \"" + std::string(key ? key : "") + "\" has kind " + std::to_string(kind);
            sqlite3_finalize(s);
            sqlite3_close(db);
            return false;
        }
        // A NULL key is filed under the empty string, and a repeated key keeps the last row read.
        rows[key ? key : ""] = std::move(v);
    }
    const bool ok = rc == SQLITE_DONE;
    // The message is taken before finalize and close, while the connection still exists.
    if (!ok) error = "reading " + path + " stopped: " + sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ok;
}

bool readLive(const tr::Prefs& prefs, const std::string& key, StoredValue& out) {
    if (!prefs.hasKey(key)) return false;
    // A stored int ignores the default, so both calls agree even if it equals one of the probes.
    // For anything else each call returns its own default and they differ.
    if (prefs.getInt(key, kIntProbeA) == prefs.getInt(key, kIntProbeB)) {
        out.kind = StoredValue::Kind::Int;
        out.i = prefs.getInt(key);
        return true;
    }
    const float fa = prefs.getFloat(key, -1.5e30f);
    // Bytes are compared because a stored NaN is unequal to itself and would otherwise be taken
    // for a string.
    if (const float fb = prefs.getFloat(key, 1.5e30f); std::memcmp(&fa, &fb, sizeof fa) == 0) {
        out.kind = StoredValue::Kind::Float;
        out.f = fa;
        return true;
    }
    // The key exists but is neither int nor float, so string is the kind left.
    out.kind = StoredValue::Kind::String;
    out.s = prefs.getString(key);
    return true;
}

std::vector<std::string> compareWithLive(const StoreRows& rows, const tr::Prefs& prefs,
                                         const std::vector<std::string>& alsoKeys) {
    std::vector<std::string> diffs;
    auto compare = [&](const std::string& key) {
        // Fresh for each key: readLive sets only the field of its kind, while the defaulted ==
        // compares all of them, so leftovers would show up as differences.
        StoredValue live;
        const bool inMemory = readLive(prefs, key, live);
        auto row = rows.find(key);
        const bool onDisk = row != rows.end();
        // An extra key that neither side holds counts as agreement.
        if (!inMemory && !onDisk) return;
        if (inMemory != onDisk) {
            diffs.push_back("\"" + key +
                            "\": " + (onDisk ? "file " + row->second.describe() : "not in file") +
                            ", memory " + (inMemory ? live.describe() : "missing"));
            // Past this point both sides exist, so row can be dereferenced.
            return;
        }
        // Floats by their bits: the store keeps -0 and NaN as they were written.
        const bool same = live.kind == row->second.kind &&
                          (live.kind != StoredValue::Kind::Float
                               ? live == row->second
                               : std::bit_cast<uint32_t>(live.f) == std::bit_cast<uint32_t>(row->second.f));
        if (!same)
            diffs.push_back("\"" + key + "\": file " + row->second.describe() + ", memory " +
                            live.describe());
    };
    for (const auto& [key, value] : rows)
        compare(key);
    // Keys with a row were compared above; skipping them avoids reporting one difference twice.
    for (const auto& key : alsoKeys)
        if (!rows.count(key)) compare(key);
    return diffs;
}

std::vector<std::string> gameKeys() {
    std::vector<std::string> out;
    for (std::string_view k : {keys::TotalCoins,
                               keys::IsGirlPurchased,
                               keys::BestDistance,
                               keys::TotalDistance,
                               keys::FirstTimePlay,
                               keys::LifeTimeCoins,
                               keys::GamesPlayed,
                               keys::BestRunDistance,
                               keys::HighestCoins,
                               keys::RedDiamonds,
                               keys::TotalPlayTime,
                               keys::LifeTimeDistance,
                               keys::CurrentPlayer,
                               keys::CurrentLevelNo,
                               keys::LevelsUnlocked,
                               keys::RateUs,
                               keys::EnemyDamageMultiplier,
                               keys::SpeedMultiplier,
                               keys::HealthMultiplier,
                               keys::TimerBooster,
                               keys::ShieldBooster,
                               keys::TotalBonusGiven,
                               keys::BoosterTime,
                               keys::MagnetTime,
                               keys::ShieldTime,
                               keys::DoubleCoinsTime,
                               keys::MagnetPrice,
                               keys::BoosterPrice,
                               keys::ShieldPrice,
                               keys::DoubleCoinsPrice,
                               keys::MagnetProgress,
                               keys::BoosterProgress,
                               keys::ShieldProgress,
                               keys::DoubleCoinsProgress,
                               keys::ConsentConfirmed,
                               keys::ConsentValue,
                               keys::FreeCoinsPending,
                               keys::Tutorial,
                               keys::TutorialCount,
                               keys::CurrentLanguage,
                               keys::AchievementIndex,
                               keys::AchievementType})
        out.emplace_back(k);
    // The mission array is spread over one count key and one key per element, numbered 0 to 31
    // here. Elements from 32 up would be noticed only if the file has rows for them.
    const std::string missions(keys::Missions);
    out.push_back(std::string(tr::kBoolArrayCountPrefix) + missions);
    for (int i = 0; i < 32; ++i)
        out.push_back(std::string(tr::kBoolArrayBoolPrefix) + std::string(tr::kBoolArrayElementPrefix) +
                      missions + std::to_string(i));
    return out;
}

} // namespace soak
