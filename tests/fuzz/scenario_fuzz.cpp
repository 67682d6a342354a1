// libFuzzer target for the scenario script reader. Any bytes either read as a script or are refused with
// "line N: ..." naming a line the text has; every word of an accepted script turns into a value, and every
// path in it resolves (to none, in an empty world) or fails with a message. Anything else is a finding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "backend/headless/path.h"
#include "backend/headless/script.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/world.h"

namespace fs = std::filesystem;

namespace {

// One instance serves every input of the process, so the world and store are not rebuilt for each
// run.
struct Fixture {
    fs::path dir;
    std::unique_ptr<tr::World> world;
    std::unique_ptr<tr::Prefs> prefs; // pref: paths read the current store
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Closes the store and drops the world before deleting the folder that their paths point into.
void tearDown() {
    Fixture& f = fixture();
    f.prefs.reset();
    f.world.reset();
    std::error_code ignored;
    if (!f.dir.empty()) fs::remove_all(f.dir, ignored);
}

// Aborting is what makes libFuzzer report the current input as a crash and keep it.
[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "scenario_fuzz: %s\n", what.c_str());
    std::abort();
}

// Counts newlines plus one, so empty text has one line and "a\n" has two; a refusal may therefore
// name the empty line after a final newline.
std::size_t lineCount(std::string_view text) {
    std::size_t n = 1;
    for (char c : text)
        n += c == '\n';
    return n;
}

void checkRefusal(std::string_view text, const std::string& error) {
    if (!error.starts_with("line ")) finding("a refusal that does not name its line: " + error);
    const std::size_t colon = error.find(": ", 5);
    if (colon == std::string::npos || colon + 2 == error.size())
        finding("a refusal without a message: " + error);
    const std::string number = error.substr(5, colon - 5);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 12 ||
        std::stoull(number) < 1 || std::stoull(number) > lineCount(text))
        finding("a refusal naming a line the text does not have: " + error);
}

void useWord(const tr::scenario::Word& word) {
    tr::Value v = tr::scenario::valueOfWord(word, fixture().world.get());
    if (v.kind == tr::Value::Kind::Float && !std::isfinite(v.f))
        finding("a word read as a number that is not finite: " + word.text);
    (void)v.toString();
}

// Every word is converted whatever the command, but the path is resolved just for the four kinds
// tested below.
void useCommand(const tr::scenario::Command& c) {
    using K = tr::scenario::Command::Kind;
    useWord(c.value);
    for (const auto& arg : c.args)
        useWord(arg);
    if (c.kind == K::Until || c.kind == K::Set || c.kind == K::PrintPath || c.kind == K::Expect) {
        tr::scenario::Resolved resolved;
        std::string error;
        // Failing to resolve is a normal result in an empty world; only a failure that leaves the
        // error empty counts as a finding.
        if (tr::scenario::resolvePath(*fixture().world, c.path, resolved, error))
            (void)resolved.text();
        else if (error.empty())
            finding("a path failed without a message: " + c.path.text);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tr::log::setEcho(false);
    // A writable array, because mkdtemp fills in the name in place.
    char pattern[] = "/tmp/tilt-scenario-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) finding("cannot make a temporary folder");
    Fixture& f = fixture();
    f.dir = pattern;
    f.world = std::make_unique<tr::World>((f.dir / "assets").string());
    f.prefs = tr::Prefs::open((f.dir / "prefs.sqlite").string());
    if (!f.prefs) finding("cannot open a preference store in " + f.dir.string());
    // Gives "pref:" paths one key that exists, so that a lookup can succeed as well as miss.
    f.prefs->setInt("fuzz", 1);
    // Passes a plain pointer; the fixture keeps ownership, so the store must live as long as
    // inputs are run.
    tr::Prefs::setCurrent(f.prefs.get());
    // Registered after fixture() has built its static object. Exit work runs in reverse order, so
    // tearDown still finds the Fixture alive.
    std::atexit(tearDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tr::scenario::Script script;
    std::string error;
    if (!tr::scenario::parseScript(text, script, error)) {
        checkRefusal(text, error);
        return 0;
    }
    // The error string starts empty, so any text in it after a successful parse was written by the
    // parser.
    if (!error.empty()) finding("an accepted script with a message: " + error);
    for (const auto& c : script.commands)
        useCommand(c);
    return 0;
}
