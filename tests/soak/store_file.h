#pragma once
// The preference file read behind the store's back, through a read-only SQLite connection of its own, and
// compared with what a live store holds in memory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/services/prefs.h"

namespace soak {

struct StoredValue {
    enum class Kind { Int, Float, String } kind = Kind::Int;
    int32_t i = 0;
    float f = 0;
    std::string s;
    bool operator==(const StoredValue&) const = default;
    std::string describe() const;
};

using StoreRows = std::map<std::string, StoredValue>;

// Every row of the file at `path`; false with `error` when it cannot be read.
bool readStoreFile(const std::string& path, StoreRows& rows, std::string& error);

// What `prefs` holds for `key` (false when it holds nothing).
bool readLive(const tr::Prefs& prefs, const std::string& key, StoredValue& out);

// Every key that differs between the rows and the live store, over the rows' keys and `alsoKeys`, one line
// each; empty when they agree.
std::vector<std::string> compareWithLive(const StoreRows& rows, const tr::Prefs& prefs,
                                         const std::vector<std::string>& alsoKeys);

// Every key the game keeps, including the mission array's entries; for comparisons over keys that may be
// missing from one side.
std::vector<std::string> gameKeys();

} // namespace soak
