#pragma once
// Phrase tables by language.
//
// Every `<assets>/phrases/*.json` file is one language (the assets folder is the current World's):
//
//     {"language": "English", "phrases": {"Play": "Play", "Game Over": "Game Over", ...}}
//
// The language is known by its "language" name, not by the file name. A file that is not of this form (not
// JSON, a missing or empty name, a phrase that is not a string, an unknown key, a language another file
// already gave) is reported with its file name and left out whole; the other files still load. Tables are
// read on first use and again whenever the current world's assets folder differs from the one they came from.
//
// The starting language is "English" when there is one, otherwise the first by name. A phrase without a
// translation in the current language has none: there is no fallback to another language, and callers leave
// their text as it is.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tr {

class Translation {
  public:
    // False, with a warning naming the language, when no table has that name; the language stays as it was.
    bool setLanguage(std::string_view name);
    // Empty when no table loaded.
    const std::string& currentLanguage();
    // Every language name, sorted.
    std::vector<std::string> languages();
    // The phrase in the current language; false (out untouched) when it has none.
    bool translate(std::string_view phrase, std::string& out);
    // Reads the tables again from the current world's assets folder.
    void reload();
    // Back to the state of a fresh start (an application restart): tables forgotten, starting language again.
    void reset();
    // Changes whenever the current language or the tables may have changed, so that a text written from them
    // can tell, cheaply and every frame, that it must be written again.
    std::uint64_t revision() const { return revision_; }

  private:
    using Table = std::map<std::string, std::string, std::less<>>;
    void ensureLoaded();
    void load(const std::string& assetsDir);

    bool loaded_ = false;
    std::string loadedFrom_;
    std::map<std::string, Table, std::less<>> tables_;
    std::string current_;
    std::uint64_t revision_ = 0;
};

// The one translation service of the program.
Translation& translation();

} // namespace tr
