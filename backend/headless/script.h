#pragma once
// Reading a scenario script: one command a line, `#` starts a comment, words are split by blanks, double
// quotes make one word (inside them \" is a quote and \\ a backslash). Every command and its arguments are
// checked here, before anything runs; the first bad line stops the reading with a message naming it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "backend/headless/path.h"
#include "platform/services/input.h"
#include "platform/core/reflect.h"

namespace tr::scenario {

struct Word {
    std::string text;
    bool quoted = false;
};

// Splits one line into words; false with a message on an unclosed quote.
bool splitWords(std::string_view line, std::vector<Word>& out, std::string& error);

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, About };

// The value a word stands for, by its form: true/false, a whole number, a number, none, @Object/Path (an
// object reference), "(x, y, z)" (a vector); anything else, and every quoted word, is a string.
Value valueOfWord(const Word& word, World* world);
// A vector written "(x, y, z)" or "x, y, z" (3 or 4 numbers).
std::optional<Value> vectorOfText(std::string_view text);
// A number written as one ("5", "-0.5", "1e3"); not "inf" or "nan".
std::optional<double> numberOfText(std::string_view text);

struct Command {
    enum class Kind {
        Advance,
        Frames,
        Until,
        Press,
        Click,
        Tap,
        Call,
        Touch,
        Swipe,
        Tilt,
        Key,
        Mouse,
        Spawn,
        Set,
        Load,
        Restart,
        Screenshot,
        AdsRewarded,
        AdsComplete,
        AdsClear,
        AdsClose,
        AdsDisplay,
        PrintPath,
        PrintLog,
        PrintAds,
        Expect,
        ExpectLog,
        ExpectAds,
        LogClear,
    };
    Kind kind = Kind::Advance;
    int line = 0;

    Path path; // Until, Set, PrintPath, Expect
    CompareOp op = CompareOp::Equal;
    std::string opText;                // the operator as written, with its tolerance when one was given
    double tolerance = 0.001;          // About
    Word value;                        // Until, Set, Expect: the expected or new value
    double seconds = 0;                // Advance; Until: timeout; Swipe: duration
    long count = 0;                    // Frames
    const ClassInfo* cls = nullptr;    // Press, Call, Tap by operation
    const OpInfo* operation = nullptr; // Press, Call, Tap by operation
    std::vector<Word> args;            // Call
    std::string
        text; // Click, Tap by object: object path; Load: scene; Screenshot: file; Spawn: tag; Expect*: text
    bool flag = false; // AdsRewarded: available; AdsDisplay: on; ExpectLog/ExpectAds: contains (else lacks)
    int finger = 0;    // Touch
    TouchPhase phase = TouchPhase::Began;
    glm::vec3 vec{0.0f};       // Touch: x y; Tilt; Spawn position
    bool hasPosition = false;  // Spawn
    glm::vec3 direction{0.0f}; // Swipe: unit direction on the screen (y up)
    double pixels = 300;       // Swipe
    Key key = Key::Escape;
    int button = 0; // Mouse
};

struct Script {
    std::vector<Command> commands;
};

// Every command's usage, one a line, indented by two blanks, from the table the parser reads commands with.
std::string usageText();

// Parses the whole text; false with "line N: message" for the first bad line.
bool parseScript(std::string_view text, Script& out, std::string& error);

} // namespace tr::scenario
