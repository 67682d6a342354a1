/*
 * Holds one phrase table per language and looks phrases up in the current one. The lookups and
 * setLanguage first go through ensureLoaded, which calls load when nothing is loaded or the
 * world's assets folder has changed. load parses each file into a table of its own, keeps it only
 * if the whole file is valid and its language is new, and then settles the current language.
 * Loads, resets and language changes raise revision_.
 */
#include "platform/services/translation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parses one phrase file; false with a message naming what is wrong.
bool parseTable(const std::string& text, std::string& language,
                std::map<std::string, std::string, std::less<>>& out, std::string& error) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        error = std::string("not valid JSON: ") + e.what();
        return false;
    }
    // The comma operator stores the message and then yields false, so each failure fits in one
    // return.
    if (!doc.is_object()) return error = "must be a JSON object with \"language\" and \"phrases\"", false;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "language" && it.key() != "phrases")
            return error = "unknown key \"" + it.key() + "\"", false;
    auto name = doc.find("language");
    if (name == doc.end() || !name->is_string() || name->get<std::string>().empty())
        return error = "\"language\" must be a non-empty string", false;
    auto phrases = doc.find("phrases");
    if (phrases == doc.end() || !phrases->is_object())
        return error = "\"phrases\" must be a JSON object of phrase names to texts", false;
    for (auto it = phrases->begin(); it != phrases->end(); ++it) {
        if (!it.value().is_string()) return error = "phrase \"" + it.key() + "\" must be a string", false;
        // A later phrase may still fail with earlier ones already in out, so the caller must
        // discard the table on false.
        out.emplace(it.key(), it.value().get<std::string>());
    }
    language = name->get<std::string>();
    return true;
}

} // namespace

void Translation::load(const std::string& assetsDir) {
    ++revision_;
    loaded_ = true;
    loadedFrom_ = assetsDir;
    tables_.clear();
    const fs::path dir = fs::path(assetsDir) / "phrases";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        log::warning("No phrase tables: " + dir.string() + " is not a folder.");
        current_.clear();
        return;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".json") files.push_back(entry.path());
    // Directory order is unspecified. Sorting makes the outcome repeatable when two files give the
    // same language: a.json wins over b.json.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string language, error;
        Table table;
        // A stream that failed skips parseTable, so error is still empty and the message below
        // says "cannot be read".
        if (!in || !parseTable(text.str(), language, table, error)) {
            log::error(file.string() +
                       ": phrase table left out: " + (error.empty() ? "cannot be read" : error));
            continue;
        }
        if (tables_.count(language)) {
            log::error(file.string() + ": phrase table left out: language " + log::quoted(language) +
                       " is already given by another file");
            continue;
        }
        tables_.emplace(std::move(language), std::move(table));
    }
    // current_ was not cleared above, so a language chosen before a reload survives if the new
    // tables still have it.
    if (!tables_.count(current_)) {
        if (tables_.count("English"))
            current_ = "English";
        else
            current_ = tables_.empty() ? std::string() : tables_.begin()->first;
    }
}

void Translation::ensureLoaded() {
    World* world = World::currentOrNull();
    const std::string dir = world ? world->assetsDir() : std::string();
    if (!loaded_ || dir != loadedFrom_) {
        if (!world) {
            log::error("Phrase tables asked for with no world running: no assets folder to read them from.");
            // Recorded as loaded from an empty folder name, so the next call without a world
            // compares equal and does not log the error again.
            loaded_ = true;
            loadedFrom_.clear();
            tables_.clear();
            current_.clear();
            return;
        }
        load(dir);
    }
}

// The counter goes up instead of back to 0, so a text that remembers an earlier number sees a
// change. With current_ empty, the next load picks the starting language.
void Translation::reset() {
    ++revision_;
    loaded_ = false;
    tables_.clear();
    current_.clear();
    loadedFrom_.clear();
}

void Translation::reload() {
    // Clearing only this flag forces a load from the current folder while current_ is kept, unlike
    // in reset.
    loaded_ = false;
    ensureLoaded();
}

bool Translation::setLanguage(std::string_view name) {
    ensureLoaded();
    if (!tables_.count(name)) {
        // The name may come from the preference store: shown bounded and escaped.
        log::warning("Unknown language " + log::quoted(name) + "; the language stays " +
                     log::quoted(current_) + ".");
        return false;
    }
    // Choosing the language already in use leaves the revision alone, so no text is rewritten for
    // nothing.
    if (current_ != name) ++revision_;
    current_ = std::string(name);
    return true;
}

// The result refers to the service's own string, so a later language change shows through it; copy
// it to keep the old name.
const std::string& Translation::currentLanguage() {
    ensureLoaded();
    return current_;
}

std::vector<std::string> Translation::languages() {
    ensureLoaded();
    std::vector<std::string> out;
    out.reserve(tables_.size());
    for (const auto& [name, _] : tables_)
        out.push_back(name);
    return out;
}

bool Translation::translate(std::string_view phrase, std::string& out) {
    ensureLoaded();
    auto table = tables_.find(current_);
    if (table == tables_.end()) return false;
    auto it = table->second.find(phrase);
    if (it == table->second.end()) return false;
    out = it->second;
    return true;
}

Translation& translation() {
    static Translation service;
    return service;
}

} // namespace tr
