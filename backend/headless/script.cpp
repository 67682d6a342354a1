/*
 * Turns the text of a scenario into a list of checked commands. parseScript cuts the text into
 * lines, splitWords cuts a line into words, and a Parser made for that line finds the command's
 * entry in kCommands and runs its handler, which fills one Command. Classes, operations, paths,
 * keys and number ranges are settled here, while the values of a comparison, a set or a call stay
 * as words that valueOfWord can turn into typed values once there is a World. A failing step
 * leaves its message and returns false up the chain, and parseScript puts the line number in front
 * of it.
 */
#include "backend/headless/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/core/compat.h" // floating-point std::from_chars
#include "platform/core/log.h"
#include "platform/core/world.h"

namespace tr::scenario {
namespace {

// A word of the script in a message: quoted, bounded and escaped, so a control byte never reaches the output.
std::string quote(std::string_view s) {
    return log::quoted(s);
}

// Accepts one optional sign and then digits only: "+5" and "-5" pass, "5.0", "1e3" and a lone "-"
// do not. The length is not limited, so callers bound the size before they hand the text to
// std::stoi, std::stol or std::stoll, which throw when out of range.
bool isWholeNumber(std::string_view t) {
    if (t.starts_with('-') || t.starts_with('+')) t.remove_prefix(1);
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<CompareOp> compareOpOf(std::string_view t) {
    if (t == "==") return CompareOp::Equal;
    if (t == "!=") return CompareOp::NotEqual;
    if (t == "<") return CompareOp::Less;
    if (t == "<=") return CompareOp::LessEqual;
    if (t == ">") return CompareOp::Greater;
    if (t == ">=") return CompareOp::GreaterEqual;
    if (t == "~=") return CompareOp::About;
    return std::nullopt;
}

} // namespace

// Reads the parts between commas with numberOfText, after trimming blanks around each. "(1, 2, 3)"
// loses its parentheses and gives a vec3, "1,2,3,4" gives a vec4, and "1,2" or "1,2,3," gives
// nothing, the latter because its last part is empty.
std::optional<Value> vectorOfText(std::string_view t) {
    if (t.starts_with('(') && t.ends_with(')')) t = t.substr(1, t.size() - 2);
    if (t.find(',') == std::string_view::npos) return std::nullopt;
    glm::vec4 v{0.0f};
    int n = 0;
    while (true) {
        size_t comma = t.find(',');
        std::string_view part = t.substr(0, comma);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        auto x = numberOfText(part);
        // The count is tested before the store, so a fifth number is refused instead of being
        // written past the end of the vec4.
        if (!x || n == 4) return std::nullopt;
        v[n++] = static_cast<float>(*x);
        // This must come before the prefix is removed: npos + 1 wraps to 0, so the last part would
        // be read again.
        if (comma == std::string_view::npos) break;
        t.remove_prefix(comma + 1);
    }
    if (n < 3) return std::nullopt;
    if (n == 3) return Value::of(glm::vec3(v));
    return Value::of(v);
}

namespace {

// Reads the words of a single line, where word 0 is the command's name and the arguments start at
// 1. It needs at least one word, which parseScript ensures by skipping empty lines. The handlers
// fetch words by index without a bounds check, so each one has to test the number of words first.
class Parser {
  public:
    explicit Parser(std::vector<Word> words) : words_(std::move(words)) {}

    bool parse(Command& c, std::string& error);

    bool advance(Command& c, const char* usage);
    bool frames(Command& c, const char* usage);
    bool until(Command& c, const char* usage);
    bool press(Command& c, const char* usage);
    bool click(Command& c, const char* usage);
    bool tap(Command& c, const char* usage);
    bool call(Command& c, const char* usage);
    bool touch(Command& c, const char* usage);
    bool swipe(Command& c, const char* usage);
    bool tilt(Command& c, const char* usage);
    bool key(Command& c, const char* usage);
    bool mouse(Command& c, const char* usage);
    bool spawn(Command& c, const char* usage);
    bool set(Command& c, const char* usage);
    bool oneWord(Command& c, const char* usage);
    bool restart(Command& c, const char* usage);
    bool ads(Command& c, const char* usage);
    bool print(Command& c, const char* usage);
    bool expect(Command& c, const char* usage);
    bool logClear(Command& c, const char* usage);

  private:
    // Returns false so that a handler can write `return fail(...)`; the message waits in error_
    // until parse hands it to the caller.
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    size_t size() const { return words_.size(); }
    const std::string& word(size_t i) const { return words_[i].text; }
    // Counts arguments without the command's name, both limits included. "touch begin 10 20" has
    // four words and so three arguments. The subtraction is unsigned and relies on words_ not
    // being empty.
    bool count(size_t lo, size_t hi, const char* usage) {
        if (size() - 1 < lo || size() - 1 > hi) return fail(std::string("usage: ") + usage);
        return true;
    }
    // Refuses a quoted word even when it holds digits, since quotes make it a string. Both bounds
    // are allowed values, and `out` changes only on success, so a default set beforehand survives
    // until a good number replaces it.
    bool number(size_t i, double& out, const char* what, double lo = -1e9, double hi = 1e9) {
        auto x = numberOfText(word(i));
        if (!x || words_[i].quoted)
            return fail(std::string(what) + " must be a number, got " + quote(word(i)));
        if (*x < lo || *x > hi)
            return fail(std::string(what) + " must be between " + formatNumber(lo) + " and " +
                        formatNumber(hi) + ", got " + word(i));
        out = *x;
        return true;
    }
    bool path(size_t i, Path& out) {
        std::string e;
        if (!parsePath(word(i), out, e)) return fail(e);
        return true;
    }
    // Splits at the first dot, so everything after it is the operation's name. The class is looked
    // up first because the operation is searched within it; both pointers are kept in the command.
    bool classOp(size_t i, Command& c) {
        const std::string& t = word(i);
        size_t dot = t.find('.');
        if (dot == std::string::npos) return fail("expected Class.Operation, got " + quote(t));
        c.cls = reflection::find(std::string_view(t).substr(0, dot));
        if (!c.cls) return fail("unknown class " + quote(t.substr(0, dot)));
        c.operation = c.cls->op(std::string_view(t).substr(dot + 1));
        if (!c.operation) return fail(c.cls->name + " has no operation " + quote(t.substr(dot + 1)));
        return true;
    }
    // PATH OP VALUE with OP one of == != < <= > >= or "~= [TOL]"; returns the index after VALUE.
    bool comparison(size_t from, Command& c, size_t& next, const char* usage) {
        // PATH, OP and VALUE must all be there before any is read: with `from` 1, "expect A.b ==
        // 5" has four words, the least that passes.
        if (size() < from + 3) return fail(std::string("usage: ") + usage);
        if (!path(from, c.path)) return false;
        auto op = compareOpOf(word(from + 1));
        if (!op || words_[from + 1].quoted)
            return fail("unknown comparison " + quote(word(from + 1)) + "; use == != < <= > >= or ~= [TOL]");
        c.op = *op;
        c.opText = word(from + 1);
        // The value normally follows the operator. With ~= one more word decides: in "until A.b ~=
        // 0.5 3" the word at from + 3 is "3", so 0.5 is the tolerance and 3 the value. In "until
        // A.b ~= 3 timeout 10" that word is "timeout", so 3 is the value and the tolerance keeps
        // its default of 0.001.
        size_t valueAt = from + 2;
        // "~= TOL VALUE": a tolerance comes between the operator and the value.
        if (c.op == CompareOp::About && size() > from + 3 && word(from + 3) != "timeout") {
            if (!number(from + 2, c.tolerance, "the tolerance", 0)) return false;
            c.opText += " " + word(from + 2);
            valueAt = from + 3;
        }
        if (c.path.root == Path::Root::Pressable && c.op != CompareOp::Equal && c.op != CompareOp::NotEqual)
            return fail("pressable: is true or false; compare it with == or !=");
        // Kept as a word together with its quoted flag, because an @ path can only be looked up
        // with a World and a quoted number must stay a string.
        c.value = words_[valueAt];
        // Lets the caller judge what is left of the line: `until` looks for a timeout there,
        // `expect` accepts nothing more.
        next = valueAt + 1;
        return true;
    }

    std::vector<Word> words_;
    std::string error_;
};

// Each command's reading, from its words (the first is its name) into `c`; false with the message set.
bool Parser::advance(Command& c, const char* usage) {
    c.kind = Command::Kind::Advance;
    return count(1, 1, usage) && number(1, c.seconds, "SECONDS", 0, 1e6);
}

bool Parser::frames(Command& c, const char* usage) {
    c.kind = Command::Kind::Frames;
    if (!count(1, 1, usage)) return false;
    // At most nine characters go through, so the largest count is 999999999. That fits even a
    // 32-bit long, and std::stol cannot throw.
    if (!isWholeNumber(word(1)) || word(1).size() > 9 || word(1).starts_with('-'))
        return fail("N must be a whole number of frames, got " + quote(word(1)));
    c.count = std::stol(word(1));
    return true;
}

bool Parser::until(Command& c, const char* usage) {
    c.kind = Command::Kind::Until;
    // The timeout in seconds when the line names none; the optional tail below overwrites it.
    c.seconds = 30;
    size_t next = 0;
    if (!comparison(1, c, next, usage)) return false;
    if (next == size()) return true;
    // Exactly two words may remain, "timeout" and its number. This also guarantees that the word
    // read on the next line exists.
    if (word(next) != "timeout" || next + 2 != size()) return fail(std::string("usage: ") + usage);
    return number(next + 1, c.seconds, "the timeout", 0, 1e6);
}

bool Parser::press(Command& c, const char* usage) {
    c.kind = Command::Kind::Press;
    return count(1, 1, usage) && classOp(1, c);
}

bool Parser::click(Command& c, const char* usage) {
    c.kind = Command::Kind::Click;
    if (!count(1, 1, usage)) return false;
    if (!word(1).starts_with('@') || word(1).size() < 2)
        return fail("click needs an object path starting with @, got " + quote(word(1)));
    c.text = word(1).substr(1);
    return true;
}

bool Parser::tap(Command& c, const char* usage) {
    c.kind = Command::Kind::Tap;
    if (!count(1, 1, usage)) return false;
    // The leading @ chooses the form. Without it the word must be Class.Operation, and c.cls and
    // c.operation are set; with it only c.text is filled and both pointers stay null.
    if (!word(1).starts_with('@')) return classOp(1, c);
    if (word(1).size() < 2) return fail("tap needs an object path after @");
    c.text = word(1).substr(1);
    return true;
}

bool Parser::call(Command& c, const char* usage) {
    c.kind = Command::Kind::Call;
    // A lower limit only, needed before classOp reads word 1. The upper limit depends on the
    // operation, so it is checked against the arity once the operation is known.
    if (size() < 2) return fail(std::string("usage: ") + usage);
    if (!classOp(1, c)) return false;
    // The arguments begin at the third word and keep their quoted flags; only their number is
    // checked here, not their types.
    c.args.assign(words_.begin() + 2, words_.end());
    if (c.args.size() != c.operation->arity)
        return fail(c.cls->name + "." + c.operation->name + " takes " + std::to_string(c.operation->arity) +
                    " argument(s), the line gives " + std::to_string(c.args.size()));
    return true;
}

bool Parser::touch(Command& c, const char* usage) {
    c.kind = Command::Kind::Touch;
    if (!count(3, 4, usage)) return false;
    size_t at = 1;
    // Four arguments mean that a finger ID comes first. In "touch 2 begin 10 20" the phase is word
    // 2 and X and Y are words 3 and 4; in "touch begin 10 20" everything moves one place down and
    // the finger stays 0.
    if (size() == 5) {
        if (!isWholeNumber(word(1)) || word(1).starts_with('-') || word(1).size() > 2)
            return fail("the finger ID must be a whole number from 0 to 99, got " + quote(word(1)));
        c.finger = std::stoi(word(1));
        at = 2;
    }
    const std::string& p = word(at);
    if (p == "begin")
        c.phase = TouchPhase::Began;
    else if (p == "move")
        c.phase = TouchPhase::Moved;
    else if (p == "hold")
        c.phase = TouchPhase::Stationary;
    else if (p == "end")
        c.phase = TouchPhase::Ended;
    else if (p == "cancel")
        c.phase = TouchPhase::Canceled;
    else
        return fail("unknown touch phase " + quote(p) + "; " + usage);
    double x = 0, y = 0;
    if (!number(at + 1, x, "X") || !number(at + 2, y, "Y")) return false;
    c.vec = glm::vec3(x, y, 0);
    return true;
}

bool Parser::swipe(Command& c, const char* usage) {
    c.kind = Command::Kind::Swipe;
    if (!count(1, 3, usage)) return false;
    const std::string& d = word(1);
    if (d == "up")
        c.direction = {0, 1, 0};
    else if (d == "down")
        c.direction = {0, -1, 0};
    else if (d == "left")
        c.direction = {-1, 0, 0};
    else if (d == "right")
        c.direction = {1, 0, 0};
    else
        return fail("unknown swipe direction " + quote(d) + "; use up, down, left or right");
    // A duration has to be set here because Command::seconds starts at 0, while `pixels` already
    // has its default. The options go by position: "swipe up 500" changes the distance and keeps
    // 0.1 s, and a duration can only follow a distance.
    c.seconds = 0.1;
    if (size() > 2 && !number(2, c.pixels, "PIXELS", 0, 1e5)) return false;
    if (size() > 3 && !number(3, c.seconds, "SECONDS", 0, 1e4)) return false;
    return true;
}

bool Parser::tilt(Command& c, const char* usage) {
    c.kind = Command::Kind::Tilt;
    double x = 0, y = 0, z = 0;
    // The order of the chain matters: count has to pass before number may read words 1 to 3.
    if (!count(3, 3, usage) || !number(1, x, "X") || !number(2, y, "Y") || !number(3, z, "Z")) return false;
    c.vec = glm::vec3(x, y, z);
    return true;
}

bool Parser::key(Command& c, const char* usage) {
    c.kind = Command::Kind::Key;
    if (!count(1, 1, usage)) return false;
    auto k = keyByName(word(1));
    if (!k)
        return fail("unknown key " + quote(word(1)) +
                    "; keys are escape (back), left, right, up, down, a, d, w, s, space, backspace, return");
    c.key = *k;
    return true;
}

bool Parser::mouse(Command& c, const char* usage) {
    c.kind = Command::Kind::Mouse;
    if (!count(1, 1, usage)) return false;
    if (word(1) == "left")
        c.button = kMouseLeft;
    else if (word(1) == "right")
        c.button = kMouseRight;
    else if (word(1) == "middle")
        c.button = kMouseMiddle;
    else
        return fail("unknown mouse button " + quote(word(1)) + "; use left, right or middle");
    return true;
}

bool Parser::spawn(Command& c, const char* usage) {
    c.kind = Command::Kind::Spawn;
    // Written out instead of using count, because a range of 1 to 4 arguments would also let a
    // position with one or two coordinates through.
    if (size() != 2 && size() != 5) return fail(std::string("usage: ") + usage);
    c.text = word(1);
    if (size() == 5) {
        double x = 0, y = 0, z = 0;
        if (!number(2, x, "X") || !number(3, y, "Y") || !number(4, z, "Z")) return false;
        c.vec = glm::vec3(x, y, z);
        // Tells "spawn TAG 0 0 0" from "spawn TAG", since vec is zero in both.
        c.hasPosition = true;
    }
    return true;
}

bool Parser::set(Command& c, const char* usage) {
    c.kind = Command::Kind::Set;
    if (!count(2, 2, usage) || !path(1, c.path)) return false;
    // The root is known only after the path has been parsed, so this test follows it. A write to a
    // pressable: path is thus a script error before anything runs.
    if (c.path.root == Path::Root::Pressable) return fail("pressable: can be read, not set");
    c.value = words_[2];
    return true;
}

// load SCENE and screenshot FILE: one word, kept as text.
bool Parser::oneWord(Command& c, const char* usage) {
    // Two entries of kCommands share this handler, so the kind comes from the command's own name.
    // A third command sent here would be taken for a screenshot.
    c.kind = word(0) == "load" ? Command::Kind::Load : Command::Kind::Screenshot;
    if (!count(1, 1, usage)) return false;
    c.text = word(1);
    return true;
}

bool Parser::restart(Command& c, const char* usage) {
    c.kind = Command::Kind::Restart;
    return count(0, 0, usage);
}

bool Parser::ads(Command& c, const char* usage) {
    using K = Command::Kind;
    // Every form tests the number of words before it looks at them, so a short line falls through
    // to the usage message instead of reading past the end.
    if (size() == 3 && word(1) == "rewarded" && (word(2) == "available" || word(2) == "unavailable")) {
        c.kind = K::AdsRewarded;
        c.flag = word(2) == "available";
        return true;
    }
    // The comma operator stores the kind and then yields true as the result of the handler.
    if (size() == 2 && word(1) == "complete") return c.kind = K::AdsComplete, true;
    if (size() == 2 && word(1) == "clear") return c.kind = K::AdsClear, true;
    if (size() == 2 && word(1) == "close") return c.kind = K::AdsClose, true;
    if (size() == 3 && word(1) == "display" && (word(2) == "on" || word(2) == "off")) {
        c.kind = K::AdsDisplay;
        c.flag = word(2) == "on";
        return true;
    }
    return fail(std::string("usage: ") + usage);
}

bool Parser::print(Command& c, const char* usage) {
    using K = Command::Kind;
    if (!count(1, 1, usage)) return false;
    // Only the bare words log and ads select these forms; in quotes they are read as a path like
    // any other word.
    if (!words_[1].quoted && word(1) == "log") return c.kind = K::PrintLog, true;
    if (!words_[1].quoted && word(1) == "ads") return c.kind = K::PrintAds, true;
    c.kind = K::PrintPath;
    return path(1, c.path);
}

// Its usage names both forms; a bad line is told the usage of the form it started.
bool Parser::expect(Command& c, const char*) {
    using K = Command::Kind;
    // A bare log or ads settles the form at once, so a mistake later in the line is reported with
    // the usage of that form and never tried as a path.
    if (size() >= 2 && !words_[1].quoted && (word(1) == "log" || word(1) == "ads")) {
        c.kind = word(1) == "log" ? K::ExpectLog : K::ExpectAds;
        std::string usage = "usage: expect " + word(1) + " contains|lacks \"TEXT\"";
        if (size() != 4 || (word(2) != "contains" && word(2) != "lacks")) return fail(usage);
        c.flag = word(2) == "contains";
        c.text = word(3);
        return true;
    }
    c.kind = K::Expect;
    size_t next = 0;
    const char* usage = "expect PATH OP VALUE";
    if (!comparison(1, c, next, usage)) return false;
    // Words after the value are an error, a timeout included, since `expect` does not wait as
    // `until` does.
    if (next != size()) return fail(std::string("usage: ") + usage);
    return true;
}

bool Parser::logClear(Command& c, const char* usage) {
    if (size() == 2 && word(1) == "clear") return c.kind = Command::Kind::LogClear, true;
    return fail(std::string("usage: ") + usage);
}

// Ties a command's name to its usage line and its handler. parse and usageText both walk the same
// table, so a new command needs one entry and one Parser method to be read and listed.
struct CommandSpec {
    std::string_view name;
    const char* usage;
    bool (Parser::*parse)(Command&, const char* usage);
};

// The language, one entry a command, in the order the usage text lists them.
constexpr CommandSpec kCommands[] = {
    {"advance", "advance SECONDS", &Parser::advance},
    {"frames", "frames N", &Parser::frames},
    {"until", "until PATH OP VALUE [timeout SECONDS]", &Parser::until},
    {"press", "press Class.Operation", &Parser::press},
    {"click", "click @Object/Path", &Parser::click},
    {"tap", "tap Class.Operation or tap @Object/Path", &Parser::tap},
    {"call", "call Class.Operation [ARGS...]", &Parser::call},
    {"touch", "touch [ID] begin|move|hold|end|cancel X Y", &Parser::touch},
    {"swipe", "swipe up|down|left|right [PIXELS] [SECONDS]", &Parser::swipe},
    {"tilt", "tilt X Y Z", &Parser::tilt},
    {"key", "key NAME", &Parser::key},
    {"mouse", "mouse left|right|middle", &Parser::mouse},
    {"spawn", "spawn TAG [X Y Z]", &Parser::spawn},
    {"set", "set PATH VALUE", &Parser::set},
    {"load", "load SCENE", &Parser::oneWord},
    {"restart", "restart", &Parser::restart},
    {"screenshot", "screenshot FILE", &Parser::oneWord},
    {"ads", "ads rewarded available|unavailable, ads complete, ads close, ads display on|off or ads clear",
     &Parser::ads},
    {"print", "print PATH, print log or print ads", &Parser::print},
    {"expect", "expect PATH OP VALUE or expect log|ads contains|lacks \"TEXT\"", &Parser::expect},
    {"log", "log clear", &Parser::logClear},
};

// Finds the entry by exact, case-sensitive name and calls its handler through the member pointer.
// A quoted name is refused even if it matches, and `error` is written only on failure.
bool Parser::parse(Command& c, std::string& error) {
    const std::string& name = word(0);
    bool ok = false;
    const auto* entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [&](const CommandSpec& s) { return s.name == name; });
    if (words_[0].quoted || entry == std::end(kCommands))
        fail("unknown command " + quote(name));
    else
        ok = (this->*entry->parse)(c, entry->usage);
    if (!ok) error = error_;
    return ok;
}

} // namespace

std::string usageText() {
    std::string text;
    for (const CommandSpec& s : kCommands)
        text += std::string("  ") + s.usage + "\n";
    return text;
}

// The whole text has to be a finite number: "5px" fails because reading stops before its end, and
// "1e999" because it is out of range.
std::optional<double> numberOfText(std::string_view t) {
    if (t.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus, so it is removed first.
    std::string_view digits = t.front() == '+' ? t.substr(1) : t;
    if (digits.empty()) return std::nullopt;
    // Looks at the first character behind a minus sign, for "-0.5" the '0'. Requiring a digit or a
    // dot there keeps out "inf" and "nan", which std::from_chars would read.
    char f = digits.front() == '-' && digits.size() > 1 ? digits[1] : digits.front();
    if (!(f >= '0' && f <= '9') && f != '.') return std::nullopt;
    double x = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

// The order of the tests decides the type. Quoted words leave first, so "5" in quotes is a string;
// then come the fixed words, numbers, objects and vectors, and what fits none of them is a string.
Value valueOfWord(const Word& w, World* world) {
    if (w.quoted) return Value::of(w.text);
    const std::string& t = w.text;
    if (t == "true") return Value::of(true);
    if (t == "false") return Value::of(false);
    if (t == "none") return Value::none();
    if (auto x = numberOfText(t)) {
        // "5" becomes an integer, "5.0" and "1e3" become floating point. The limit of 9e18 lies
        // just below the int64_t maximum of about 9.22e18, so std::stoll cannot throw; longer
        // whole numbers are kept as doubles.
        if (isWholeNumber(t) && std::fabs(*x) < 9e18) return Value::of(static_cast<int64_t>(std::stoll(t)));
        return Value::of(*x);
    }
    // Without a World there is nothing to search, and the word falls through to end as a plain
    // string.
    if (t.starts_with('@') && t.size() > 1 && world)
        return Value::of(static_cast<Object*>(world->find(std::string_view(t).substr(1))));
    // An unquoted vector has to be written without blanks, as (1,2,3), because splitWords would
    // cut it at them; in quotes it has already been returned as a string.
    if (auto v = vectorOfText(t)) return *v;
    return Value::of(t);
}

bool splitWords(std::string_view line, std::vector<Word>& out, std::string& error) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        char ch = line[i];
        // The carriage return counts as a blank, so lines ending in CR LF leave no stray character
        // on the last word.
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        // Reached only outside quotes. An unquoted word also stops at '#', so "a#b" gives the word
        // "a" and the rest is a comment.
        if (ch == '#') break;
        Word w;
        if (ch == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
                w.text += c;
            }
            if (!closed) return error = "a double quote is not closed", false;
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                return error = "a closing double quote must end its word", false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#') {
                if (line[i] == '"')
                    return error = "a double quote inside a word; quote the whole word", false;
                w.text += line[i++];
            }
        }
        // Pushed even when the text is empty, so "" in quotes counts as an argument.
        out.push_back(std::move(w));
    }
    return true;
}

bool parseScript(std::string_view text, Script& out, std::string& error) {
    out.commands.clear();
    int lineNumber = 0;
    size_t start = 0;
    // With <= an empty text or one ending in a newline gives one last empty line, which is
    // skipped. The loop still ends, because after the last line `start` is text.size() + 1.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Counted before empty lines are skipped, so the number in a message matches the line in
        // an editor.
        ++lineNumber;
        // Has to move on before the `continue` below, or an empty line would be read forever.
        start = end + 1;
        std::vector<Word> words;
        std::string e;
        if (!splitWords(line, words, e)) {
            error = "line " + std::to_string(lineNumber) + ": " + e;
            return false;
        }
        // Covers blank and comment-only lines, and gives Parser the first word it depends on.
        if (words.empty()) continue;
        Command c;
        c.line = lineNumber;
        Parser p(std::move(words));
        if (!p.parse(c, e)) {
            error = "line " + std::to_string(lineNumber) + ": " + e;
            return false;
        }
        out.commands.push_back(std::move(c));
    }
    return true;
}

} // namespace tr::scenario
