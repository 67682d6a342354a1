// Damaged and hostile input: scene and template files, preference files and scenario scripts that are wrong
// on purpose. Each is refused or set aside with a message naming what was wrong; nothing crashes, nothing of
// a bad file is half loaded, and no good stored value is lost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backend/headless/script.h"
#include "tests/support/file_bytes.h"
#include "platform/core/log.h"
#include "platform/services/prefs.h"
#include "platform/core/reflect.h"
#include "platform/core/scene_data.h"
#include "platform/core/world.h"

namespace tr {
namespace {

namespace fs = std::filesystem;

using tilt_test::readBytes;
using tilt_test::writeBytes;

// `n` must not be negative: converted to size_t it would ask reserve() for an enormous size. The
// reserve spares repeated copying at the 100000 repetitions used below.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        // mkdtemp() writes the chosen name over the six X characters, so it needs a string that
        // can be changed.
        std::string pattern = (fs::temp_directory_path() / "tilt-hostile-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder";
        path_ = pattern;
    }
    ~TempDir() {
        // The overload with an error code does not throw on a failed removal, and an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// One field for each kind of value the scene tests damage: whole number, float, text, vector, two
// references and a list. The scene texts name the class and its fields as strings, so renaming a
// member here means changing those texts and the expected messages too.
class HostileProbe : public Component {
    TR_COMPONENT(HostileProbe)
    int count = 0;
    float ratio = 0;
    std::string label;
    glm::vec3 where{0.0f};
    // Two references of the same type, used differently below: `target` is given paths inside the
    // scene ("@A") and `prefab` is given templates ("template:ref_a").
    Ref<GameObject> target;
    Ref<GameObject> prefab;
    std::vector<int> numbers;

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(count));
        v(TR_MEMBER(ratio));
        v(TR_MEMBER(label));
        v(TR_MEMBER(where));
        v(TR_MEMBER(target));
        v(TR_MEMBER(prefab));
        v(TR_MEMBER(numbers));
    }
};
TR_REGISTER(HostileProbe)

// ---------------------------------------------------------------------------------------------------------------
// Scene and template files

// A scene whose one object carries a HostileProbe with the given fields, e.g. R"("count": 1)".
std::string probeScene(const std::string& fields) {
    // `fields` must not be empty, because the text before it ends in a comma. For "count": 1 the
    // component becomes {"type": "HostileProbe", "count": 1}; the closing brackets end the
    // component, its list, the object, the object list and the scene.
    return R"({"objects": [{"name": "A", "components": [{"type": "HostileProbe", )" + fields + "}]}]}";
}

std::string nestedChildren(int depth) {
    // A depth of 2 gives one object "n" inside another, the inner one with an empty list of
    // children. Brackets are balanced at any depth, so the text is valid JSON and only its depth
    // is wrong.
    return R"({"objects": [)" + repeat(R"({"name": "n", "children": [)", depth) + repeat("]}", depth) + "]}";
}

// Gives each test an asset folder of its own with a set of templates, some good, some broken or
// circular. refusalProblem() runs one bad scene against it and gathers all the complaints in one
// string.
class HostileScenes : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(assets.path() / "scenes");
        fs::create_directories(assets.path() / "templates");
        // cycle_a and cycle_b are each built from the other, and self_copy from itself; ref_a and
        // ref_b only point at each other through a field. Building and referring are separate ways
        // to run in circles, so both are covered. "broken" stops in the middle of its JSON, and
        // "fine" sets count to 1 so that a scene can be seen to override it.
        const std::pair<const char*, std::string> templates[] = {
            {"cycle_a", R"({"name": "A", "template": "cycle_b"})"},
            {"cycle_b", R"({"name": "B", "template": "cycle_a"})"},
            {"self_copy", R"({"name": "S", "template": "self_copy"})"},
            {"ref_a",
             R"({"name": "RA", "components": [{"type": "HostileProbe", "prefab": "template:ref_b"}]})"},
            {"ref_b",
             R"({"name": "RB", "components": [{"type": "HostileProbe", "prefab": "template:ref_a"}]})"},
            {"broken", R"({"name": "Broken", "components": [)"},
            {"fine", R"({"name": "Fine", "components": [{"type": "HostileProbe", "count": 1}]})"},
        };
        // A template's name is its file name without ".json", which is what the scenes write after
        // "template:".
        for (const auto& [name, text] : templates)
            writeBytes(assets.path() / "templates" / (std::string(name) + ".json"), text);
    }

    struct BadScene {
        const char* name;
        std::string text;
        std::vector<std::string> message; // every fragment must appear
    };

    // What is wrong with the way a fresh world refused the scene ("" when it was refused as it should be).
    std::string refusalProblem(const BadScene& c) const {
        // A fresh world for each case, so the counts checked below can only come from this scene.
        World world(assets.path().string());
        SceneLoader loader(world);
        // Declared after the world, so any objects that were loaded are destroyed before the world
        // they belong to.
        std::vector<std::unique_ptr<GameObject>> out;
        std::string error;
        // Reported at once: a scene that loaded has no message to examine.
        if (loader.loadSceneText(c.text, "hostile.json", out, error)) return "loaded";
        std::string problems;
        // Only the first 300 bytes go into the report, which keeps a failed check readable even
        // when the message is the very thing that grew too long.
        const std::string shown = error.substr(0, 300);
        if (!error.starts_with("hostile.json")) problems += "the message does not start with the file; ";
        for (const auto& fragment : c.message)
            if (error.find(fragment) == std::string::npos) problems += "no \"" + fragment + "\"; ";
        // A message quotes what was wrong; it does not echo megabytes of the file back.
        if (error.size() > 2000) problems += "a message of " + std::to_string(error.size()) + " bytes; ";
        // The objects handed out, the roots in the world and its components are counted
        // separately, since a partly loaded scene could leave traces in one and not in the others.
        if (!out.empty() || world.rootCount() != 0 || world.componentCount() != 0)
            problems += "part of the file was loaded; ";
        return problems.empty() ? "" : problems + "message: " + shown;
    }

    TempDir assets;
};

TEST_F(HostileScenes, AreRefusedWholeWithAMessageNamingWhatIsWrong) {
    // 10 << 20 is 10485760 bytes. Put in place of a name, it also tries the 2000-byte bound on
    // messages in refusalProblem().
    const std::string tenMegabytes(10 << 20, 'x');
    // The fragments show how far loading got. Text that is not JSON yields only the file name and
    // "not valid JSON"; a wrong value in valid JSON has to name the object, component or field.
    // Numbers sit just outside their type: 2147483648 is one more than an int holds, and 1e39 is
    // fine as a double but too large for a float, so converting without a check would produce
    // infinity. Byte strings with zeros carry their length, or they would end at the first zero.
    const std::vector<BadScene> cases = {
        // Deep nesting
        {"objects nested 100000 deep", nestedChildren(100000), {"hostile.json", "nested deeper than 64"}},
        {"a field value nested 100000 deep",
         probeScene(R"("count": )" + repeat("[", 100000) + repeat("]", 100000)),
         {"object 'A', component 'HostileProbe', field 'count'", "whole number"}},
        {"arrays nested 100000 deep and never closed", repeat("[", 100000), {"hostile.json: not valid JSON"}},
        {"JSON objects nested 100000 deep",
         repeat(R"({"a": )", 100000) + "1" + repeat("}", 100000),
         {"hostile.json: a scene must be a JSON object with a list under \"objects\""}},
        // Huge numbers
        {"a number beyond a double", probeScene(R"("ratio": 1e999)"), {"hostile.json: not valid JSON"}},
        {"a whole-number field given 1e300", probeScene(R"("count": 1e300)"), {"field 'count'"}},
        {"a whole-number field given 2^31", probeScene(R"("count": 2147483648)"), {"field 'count'"}},
        {"a whole-number field given -2^31 - 1", probeScene(R"("count": -2147483649)"), {"field 'count'"}},
        {"a whole-number field given 2^64 - 1",
         probeScene(R"("count": 18446744073709551615)"),
         {"field 'count'"}},
        {"a whole-number field given -2^63 - 1",
         probeScene(R"("count": -9223372036854775809)"),
         {"field 'count'"}},
        {"a list element beyond an int", probeScene(R"("numbers": [1, 4294967296])"), {"field 'numbers'"}},
        {"a float field given 1e39", probeScene(R"("ratio": 1e39)"), {"field 'ratio'"}},
        {"a vector field given 1e39", probeScene(R"("where": [0, 1e39, 0])"), {"field 'where'"}},
        {"a position of 1e39",
         R"({"objects": [{"name": "A", "position": [1e39, 0, 0]}]})",
         {"object 'A', field 'position'"}},
        {"a scale of -1e39",
         R"({"objects": [{"name": "A", "scale": -1e39}]})",
         {"object 'A', field 'scale'"}},
        // Wrong types
        {"objects is not a list", R"({"objects": {"name": "A"}})", {"a scene must be a JSON object"}},
        {"an object that is a number",
         R"({"objects": [5]})",
         {"an object must be a JSON object, not number"}},
        {"a name that is a number", R"({"objects": [{"name": 5}]})", {"field 'name': must be a string"}},
        {"a name with a slash", R"({"objects": [{"name": "a/b"}]})", {"field 'name'", "no '/'"}},
        {"an empty name", R"({"objects": [{"name": ""}]})", {"field 'name'", "non-empty"}},
        {"a tag that is a list",
         R"({"objects": [{"name": "A", "tag": []}]})",
         {"object 'A', field 'tag': must be a string"}},
        {"active as a string",
         R"({"objects": [{"name": "A", "active": "yes"}]})",
         {"object 'A', field 'active': must be true or false"}},
        {"a position of strings",
         R"({"objects": [{"name": "A", "position": ["1", "2", "3"]}]})",
         {"object 'A', field 'position': must be a list of three numbers"}},
        {"components as an object",
         R"({"objects": [{"name": "A", "components": {"type": "HostileProbe"}}]})",
         {"object 'A', field 'components': must be a list"}},
        {"a component that is a string",
         R"({"objects": [{"name": "A", "components": ["HostileProbe"]}]})",
         {"each component must be a JSON object"}},
        {"a component type that is a number",
         R"({"objects": [{"name": "A", "components": [{"type": 7}]}]})",
         {"object 'A', field 'type'", "class name"}},
        {"children as a string",
         R"({"objects": [{"name": "A", "children": "B"}]})",
         {"object 'A', field 'children': must be a list"}},
        {"enabled as a number",
         probeScene(R"("enabled": 1)"),
         {"component 'HostileProbe', field 'enabled': must be true or false"}},
        {"a string field given a number", probeScene(R"("label": 5)"), {"field 'label': expected a string"}},
        {"a vector field given a string",
         probeScene(R"("where": "up")"),
         {"field 'where': expected a list of 3 numbers"}},
        {"a list field with a string in it", probeScene(R"("numbers": [1, "two"])"), {"field 'numbers'"}},
        {"a reference given a number", probeScene(R"("target": 5)"), {"field 'target'", "reference"}},
        {"a reference given a JSON object",
         probeScene(R"("target": {"path": "A"})"),
         {"field 'target'", "reference"}},
        {"null everywhere", R"({"objects": [{"name": null}]})", {"field 'name': must be a string"}},
        // Missing references
        {"a reference to an object that is not there",
         probeScene(R"("target": "@Nowhere")"),
         {"field 'target': refers to 'Nowhere', which is not in this file"}},
        {"a reference without @",
         probeScene(R"("target": "A")"),
         {"field 'target'", "must start with '@' or 'template:'"}},
        {"a reference to an unknown class",
         probeScene(R"("target": "@A:NoSuchClass")"),
         {"field 'target'", "unknown component class 'NoSuchClass'"}},
        {"a template that is not there",
         probeScene(R"("prefab": "template:absent")"),
         {"field 'prefab'", "templates/absent.json: no such template"}},
        {"a template name that climbs out",
         probeScene(R"("prefab": "template:../../etc/passwd")"),
         {"field 'prefab'", "not a plain name"}},
        {"an object from a template that is not there",
         R"({"objects": [{"name": "A", "template": "absent"}]})",
         {"object 'A', field 'template'", "templates/absent.json: no such template"}},
        {"an object from a template that is not JSON",
         R"({"objects": [{"name": "A", "template": "broken"}]})",
         {"object 'A', field 'template'", "templates/broken.json: not valid JSON"}},
        {"a template name that is empty",
         R"({"objects": [{"name": "A", "template": ""}]})",
         {"object 'A', field 'template'", "not a plain name"}},
        // Bytes that are not UTF-8 text
        {"Latin-1 in a name", "{\"objects\": [{\"name\": \"caf\xe9\"}]}", {"hostile.json: not valid JSON"}},
        {"an overlong NUL", "{\"objects\": [{\"name\": \"a\xc0\x80\"}]}", {"hostile.json: not valid JSON"}},
        {"a lone surrogate escape", R"({"objects": [{"name": "\ud800"}]})", {"hostile.json: not valid JSON"}},
        {"a NUL byte outside a string",
         std::string("{\"objects\": [\0]}", 16),
         {"hostile.json: not valid JSON"}},
        {"UTF-16 text", std::string("\xff\xfe{\0}\0", 6), {"hostile.json: not valid JSON"}},
        {"random bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {"hostile.json: not valid JSON"}},
        {"nothing at all", "", {"hostile.json: not valid JSON"}},
        // Ten megabytes where a short text belongs
        {"a 10 MB object name", R"({"objects": [{"name": ")" + tenMegabytes + R"("}]})", {"field 'name'"}},
        {"a 10 MB template name",
         R"({"objects": [{"name": "A", "template": ")" + tenMegabytes + R"("}]})",
         {"object 'A', field 'template'", "not a plain name"}},
        {"a 10 MB component class",
         R"({"objects": [{"name": "A", "components": [{"type": ")" + tenMegabytes + R"("}]}]})",
         {"object 'A'", "unknown component class"}},
        {"a 10 MB unterminated string",
         R"({"objects": [{"name": ")" + tenMegabytes,
         {"hostile.json: not valid JSON"}},
    };
    // Comparing with an empty string makes a failure print the list of problems, and EXPECT lets
    // the remaining cases run.
    for (const auto& c : cases)
        EXPECT_EQ(refusalProblem(c), "") << c.name;
}

TEST_F(HostileScenes, TemplateCyclesAreRefusedNotFollowed) {
    // The first scene points at ref_a, whose probe points at ref_b, whose probe points back at
    // ref_a; the message names ref_a, where the circle closes. cycle_a needs cycle_b, which needs
    // cycle_a again, and self_copy comes back to itself after one step. A loader that followed
    // these would never finish or would run out of stack.
    const std::vector<BadScene> cases = {
        {"templates referring to each other",
         probeScene(R"("prefab": "template:ref_a")"),
         {"field 'prefab'", "template 'ref_a' refers to itself"}},
        {"templates made from each other",
         R"({"objects": [{"name": "A", "template": "cycle_a"}]})",
         {"object 'A', field 'template'", "cycle_a"}},
        {"a template made from itself",
         R"({"objects": [{"name": "A", "template": "self_copy"}]})",
         {"object 'A', field 'template'", "self_copy"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalProblem(c), "") << c.name;
}

TEST_F(HostileScenes, AGoodFileStillLoadsBesideTheBadOnes) {
    // The same world refuses the bad files and then loads a good one with a template, values in range and a
    // string that is long but legitimate: the refusals leave nothing behind that spoils a later load.
    World world(assets.path().string());
    // Loader, world, `out` and `error` are all reused on purpose: whatever a refusal left in any
    // of them would show up in the last load.
    SceneLoader loader(world);
    std::vector<std::unique_ptr<GameObject>> out;
    std::string error;
    EXPECT_FALSE(loader.loadSceneText(R"({"objects": [{"name": "A", "template": "broken"}]})", "bad.json",
                                      out, error));
    // This one fails deep inside nested templates, after ref_a and ref_b have been opened. If
    // their half-finished state were remembered, the later load could wrongly see a circle.
    EXPECT_FALSE(loader.loadSceneText(probeScene(R"("prefab": "template:ref_a")"), "bad.json", out, error));
    EXPECT_FALSE(loader.loadSceneText(probeScene(R"("target": "@Nowhere")"), "bad.json", out, error));
    // 1 << 20 is 1048576 bytes. Length alone is no reason to refuse a text field, in contrast to
    // the names in the refused scenes.
    const std::string longLabel(1 << 20, 'y');
    // The values sit at or close to the limits: both ends of int, and -3.4e38 just inside the
    // range of a float. The target "@A" is the object that carries the probe, so the reference can
    // be resolved only once that object exists.
    const std::string good =
        R"({"objects": [{"name": "A", "template": "fine", "components": [{"type": "HostileProbe", )"
        R"("count": 2147483647, "ratio": -3.4e38, "label": ")" +
        longLabel + R"(", "where": [0, 1e30, 0], "numbers": [-2147483648, 0], "target": "@A"}]}]})";
    // Emptied so that a failure message below cannot come from one of the refused scenes.
    error.clear();
    ASSERT_TRUE(loader.loadSceneText(good, "good.json", out, error)) << error.substr(0, 300);
    // Also shows that the three refusals added nothing to `out`, since exactly one object is in
    // it.
    ASSERT_EQ(out.size(), 1u);
    auto* probe = out[0]->get<HostileProbe>();
    ASSERT_NE(probe, nullptr);
    // The template already brings a HostileProbe with count 1, and the scene lists the same class
    // again. The entry changes that component, so there is one, and its count is 2147483647
    // instead of 1.
    EXPECT_EQ(out[0]->componentCount(), 1u) << "the template's component is configured, not added twice";
    EXPECT_EQ(probe->count, 2147483647);
    EXPECT_FLOAT_EQ(probe->ratio, -3.4e38f);
    EXPECT_EQ(probe->label.size(), longLabel.size());
    EXPECT_FLOAT_EQ(probe->where.y, 1e30f);
    EXPECT_EQ(probe->numbers, (std::vector<int>{-2147483648, 0}));
    // The reference leads to the finished object in `out`, not to a copy or to something in the
    // template.
    EXPECT_EQ(probe->target.get(), out[0].get());
}

// ---------------------------------------------------------------------------------------------------------------
// Preference files

class HostilePrefs : public ::testing::Test {
  protected:
    fs::path file(const std::string& name) const { return dir.path() / name; }

    // 120 entries of three kinds make 360 values, enough to push the store past the 16384 bytes
    // the tests ask for before they damage it.
    static constexpr int kEntries = 120;
    // Sixty times one letter, which repeats after 26 entries: entry 1 is all "b", entry 26 is "a"
    // again. A string that comes back damaged differs from this clearly.
    static std::string strValue(int i) { return std::string(60, static_cast<char>('a' + i % 26)); }

    // A store of a few pages with values of every kind; returns its bytes.
    std::string validStore(const fs::path& path) {
        // If the store cannot be opened, an empty string is returned, and the size checks in the
        // callers that use the bytes stop the test.
        auto prefs = Prefs::open(path.string());
        EXPECT_TRUE(prefs);
        if (!prefs) return {};
        for (int i = 0; i < kEntries; ++i) {
            prefs->setInt(intKey(i), i * 7);
            // Multiples of one half are exact in a float, so openDamaged() may compare them with
            // != and needs no tolerance.
            prefs->setFloat(floatKey(i), 0.5f * static_cast<float>(i));
            prefs->setString(strKey(i), strValue(i));
        }
        prefs->flush();
        // The store is closed before its bytes are read, so that the file is not read while it is
        // still in use.
        prefs.reset();
        return readBytes(path);
    }

    static std::vector<std::string> errors(const LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level == LogLevel::Error) out.push_back(line.text);
        return out;
    }

    // The two outcomes of opening a damaged file. `silentlyChanged` is counted only when the file
    // was not set aside; otherwise it stays 0.
    struct Opened {
        bool setAside = false;
        // Stored values that read differently from the undamaged store and that no log line names.
        int silentlyChanged = 0;
    };

    // The prefixes keep the three kinds apart, so one index stands for three independent keys.
    static std::string intKey(int i) { return "int" + std::to_string(i); }
    static std::string floatKey(int i) { return "float" + std::to_string(i); }
    static std::string strKey(int i) { return "str" + std::to_string(i); }

    // Opens the damaged file; it must open (a store can always be kept at a plain path) and be usable after.
    // A file taken as damaged is set aside whole, with one error line naming both paths.
    Opened openDamaged(const fs::path& path, const std::string& bytes) {
        // `path` must be new for each call. The check below takes an existing ".corrupt-1" as the
        // sign that this very file was set aside, and one left by an earlier call would be
        // mistaken for it.
        writeBytes(path, bytes);
        const fs::path aside = path.string() + ".corrupt-1";
        Opened result;
        {
            // Capturing starts before the store is opened, because that is when damage is found
            // and logged.
            LogCapture log;
            auto prefs = Prefs::open(path.string());
            EXPECT_TRUE(prefs) << "a damaged file at a plain path still leaves room for a store";
            if (!prefs) return result;
            result.setAside = fs::exists(aside);
            if (result.setAside) {
                const auto lines = errors(log);
                EXPECT_EQ(lines.size(), 1u);
                if (!lines.empty()) {
                    EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
                    EXPECT_NE(lines[0].find(aside.string()), std::string::npos) << lines[0];
                }
                // Compared inside EXPECT_TRUE, so a mismatch does not print two binary files.
                EXPECT_TRUE(readBytes(aside) == bytes) << "the set-aside file keeps its bytes";
                // Key 5 is in the undamaged store with the value 35, so finding it would mean that
                // old content was carried over.
                EXPECT_FALSE(prefs->hasKey(intKey(5))) << "a set-aside store starts empty";
            } else {
                // The quotes belong to the search: without them a message about "int11" would also
                // count as naming "int1".
                auto named = [&](const std::string& key) { return log.contains("\"" + key + "\""); };
                for (int i = 0; i < kEntries; ++i) {
                    // A true comparison adds 1. The fallback of -1 cannot be mistaken for a stored
                    // value, as those start at 0, so a lost key counts as changed unless the log
                    // names it.
                    result.silentlyChanged += prefs->getInt(intKey(i), -1) != i * 7 && !named(intKey(i));
                    result.silentlyChanged +=
                        prefs->getFloat(floatKey(i), -1) != 0.5f * static_cast<float>(i) &&
                        !named(floatKey(i));
                    result.silentlyChanged += prefs->getString(strKey(i)) != strValue(i) && !named(strKey(i));
                }
            }
            // Written in both cases: into the new, empty store after a set-aside, or into the
            // damaged file that was kept.
            prefs->setInt("after", 42);
        }
        // The first store was closed at the end of the block above, so 42 can only come from the
        // disk.
        auto reopened = Prefs::open(path.string());
        EXPECT_TRUE(reopened);
        if (reopened) {
            EXPECT_EQ(reopened->getInt("after"), 42) << "the store is usable after the damage";
        }
        // A second set-aside file would mean that the store written after the damage was itself
        // taken as damaged when it was opened again.
        EXPECT_FALSE(fs::exists(path.string() + ".corrupt-2"));
        return result;
    }

    TempDir dir;
};

TEST_F(HostilePrefs, DamagedFilesAreSetAsideWithTheirBytes) {
    const std::string valid = validStore(file("source.sqlite"));
    // At more than 16384 bytes, cutting the file down to 4096 is sure to remove part of it.
    ASSERT_GT(valid.size(), 4 * 4096u);
    // Sixteen bytes, the last of them a NUL, which is why the text is compared over 15 only.
    std::string header = valid.substr(0, 16); // "SQLite format 3\0"
    ASSERT_EQ(header.substr(0, 15), "SQLite format 3");
    std::string afterMagic = header;
    // Fills up to 8192 bytes behind a genuine beginning, so the file passes a look at its first
    // bytes and fails only later. The noise comes from a formula, 17, then 148, then 23, and is
    // the same in each run.
    for (int i = 0; afterMagic.size() < 8192; ++i)
        afterMagic += static_cast<char>((i * 131 + 17) & 0xff);
    // In an SQLite file the page size is stored in the two bytes at offset 16, which the page-size
    // case replaces, keeping the length unchanged. Those two bytes are given with a length because
    // the first is zero.
    const std::pair<const char*, std::string> cases[] = {
        {"truncated inside the header", valid.substr(0, 50)},
        {"truncated after the header", valid.substr(0, 100)},
        {"truncated to one page", valid.substr(0, 4096)},
        {"truncated one byte short", valid.substr(0, valid.size() - 1)},
        {"the magic followed by noise", afterMagic},
        {"a page size of 3", valid.substr(0, 16) + std::string("\x00\x03", 2) + valid.substr(18)},
        {"a JSON file", R"({"TotalCoins": 100, "Best": 5})"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Each case gets its own file name, which openDamaged() needs.
        const Opened opened = openDamaged(file(std::string(name) + ".sqlite"), bytes);
        // Keeping the file is allowed as well, provided each of the 360 values is either right or
        // named in the log. What is ruled out is a wrong value without a word.
        EXPECT_TRUE(opened.setAside || opened.silentlyChanged == 0)
            << "a damaged file is either set aside or read with every value it still holds; "
            << opened.silentlyChanged << " values changed without a word";
    }
}

TEST_F(HostilePrefs, BitFlipsAnywhereNeverCrashAndNeverLoseTheFile) {
    const std::string valid = validStore(file("source.sqlite"));
    ASSERT_GT(valid.size(), 4 * 4096u);
    // SQLite keeps no checksums, so a flip inside a stored value can read as another value; what must hold is
    // that every flip opens, that a file taken as damaged is kept byte for byte, and that the store works
    // after.
    int aside = 0;
    int flips = 0;
    // The step is a little more than a 97th of the file, so there are at most 97 offsets however
    // large the store is. With 40960 bytes the step is 423.
    for (size_t offset = 0; offset < valid.size(); offset += valid.size() / 97 + 1) {
        // Two bits per offset change a byte by 1 and by 32, a small and a larger difference.
        for (int bit : {0, 5}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " bit " + std::to_string(bit));
            std::string damaged = valid;
            // The shift and the XOR work on int, hence the cast back to char.
            damaged[offset] = static_cast<char>(damaged[offset] ^ (1 << bit));
            // The running number gives each flip a fresh path, so no set-aside file from another
            // flip is found there.
            const fs::path path = file("flip" + std::to_string(flips++) + ".sqlite");
            const Opened opened = openDamaged(path, damaged);
            // Only set-asides are counted. `silentlyChanged` is left unused because a flip inside
            // a stored value cannot be told from a genuine value.
            aside += opened.setAside;
        }
    }
    // The very first offset is 0, where a flip spoils the first letter of the SQLite signature:
    // "S" becomes "R". At least one file therefore has to be recognised as damaged.
    EXPECT_GT(aside, 0) << "flips in the header and in page structure are detected";
}

TEST_F(HostilePrefs, AnEmptyOrDamagedLogBesideAGoodStoreCostsNoValue) {
    const fs::path path = file("prefs.sqlite");
    validStore(path);
    // The noise is 22 bytes repeated 2000 times, 44000 in all, and the zeros fill 32768, so both
    // are long enough to be read as a log with content and not just as a stub.
    const std::pair<const char*, std::string> logs[] = {
        {"empty log", ""},
        {"noise", repeat("not a write-ahead log ", 2000)},
        {"zeros", std::string(32768, '\0')},
    };
    for (const auto& [name, bytes] : logs) {
        SCOPED_TRACE(name);
        // SQLite looks for its write-ahead log under the database's name plus "-wal". The log is
        // written before the store is opened, and all three rounds use the same store, so harm
        // done in one round would show in the next.
        writeBytes(path.string() + "-wal", bytes);
        LogCapture log;
        auto prefs = Prefs::open(path.string());
        ASSERT_TRUE(prefs);
        EXPECT_FALSE(fs::exists(path.string() + ".corrupt-1"));
        // The last entry is 119 * 7 = 833. One value of each kind is read, taken from different
        // places in the store.
        EXPECT_EQ(prefs->getInt("int119"), 119 * 7);
        EXPECT_FLOAT_EQ(prefs->getFloat("float3"), 1.5f);
        EXPECT_EQ(prefs->getString("str1"), std::string(60, 'b'));
        // The values are intact, so a useless log must not be reported as an error either.
        EXPECT_TRUE(errors(log).empty());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Scenario scripts

TEST(HostileScripts, GarbageLinesAreRefusedNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string error; // the whole message
    };
    const std::string megabyteWord(1 << 20, 'z');
    const std::vector<Case> cases = {
        // Words are shown escaped: a control byte or a byte that is not UTF-8 never reaches the output.
        {"a NUL byte as a command", std::string("advance 1\n\0\n", 12), "line 2: unknown command \"\\x00\""},
        {"bytes that are not UTF-8", "frames 1\n\xff\xfe\x80 1\n",
         "line 2: unknown command \"\\xff\\xfe\\x80\""},
        {"a byte-order mark",
         "\xef\xbb\xbf"
         "advance 1",
         "line 1: unknown command \"\xef\xbb\xbf"
         "advance\""},
        {"UTF-16 text", std::string("a\0d\0v\0", 6), "line 1: unknown command \"a\\x00d\\x00v\\x00\""},
        {"old Mac line ends", "frames 1\rfly 2\r", "line 1: usage: frames N"},
        {"a control character inside a number", "advance 1\x07",
         "line 1: SECONDS must be a number, got \"1\\x07\""},
        {"a seconds count beyond a double", "advance 1e400",
         "line 1: SECONDS must be a number, got \"1e400\""},
        {"infinite seconds", "advance inf", "line 1: SECONDS must be a number, got \"inf\""},
        {"not a number of seconds", "advance nan", "line 1: SECONDS must be a number, got \"nan\""},
        {"hexadecimal seconds", "advance 0x10", "line 1: SECONDS must be a number, got \"0x10\""},
        {"ten billion frames", "frames 10000000000",
         "line 1: N must be a whole number of frames, got \"10000000000\""},
        {"a finger beyond 99", "touch 100 begin 1 2",
         "line 1: the finger ID must be a whole number from 0 to 99, got \"100\""},
        {"a tilt of 1e10", "tilt 1e10 0 0", "line 1: X must be between -1000000000 and 1000000000, got 1e10"},
        {"a swipe of a billion pixels", "swipe up 1e9",
         "line 1: PIXELS must be between 0 and 100000, got 1e9"},
        {"a timeout of -1", "until ScriptHostile.n == 1 timeout -1",
         "line 1: unknown class \"ScriptHostile\""},
        {"a lone quote", "\"", "line 1: a double quote is not closed"},
        {"quotes only", "\"\"\"\"", "line 1: a closing double quote must end its word"},
        {"a quoted command", "\"advance\" 1", "line 1: unknown command \"advance\""},
        {"a megabyte word", "print " + megabyteWord,
         "line 1: unknown class \"" + megabyteWord.substr(0, 300) + "\" (cut, 1048576 bytes in all)"},
        {"garbage after good lines", "frames 1\nadvance 0.5\n# fine so far\n\n}{][)(*&^%$",
         "line 5: unknown command \"}{][)(*&^%$\""},
        {"a line of punctuation", "== != <= ~=", "line 1: unknown command \"==\""},
        {"an empty path", "expect @ == 1", "line 1: \"@\" needs an object path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script and message for each case, so nothing carries over from the one before.
        scenario::Script script;
        std::string error;
        EXPECT_FALSE(scenario::parseScript(c.text, script, error));
        // The first 300 bytes are compared as text and the rest by length alone. Together they pin
        // the message down without printing very long texts when a case fails.
        EXPECT_EQ(error.substr(0, 300), c.error.substr(0, 300));
        EXPECT_EQ(error.size(), c.error.size());
    }
}

TEST(HostileScripts, ANumberWordIsAlwaysFinite) {
    // What the reader takes for a number is a finite one; the rest stays text.
    const char* words[] = {"1e400", "-1e400", "inf", "-inf", "nan", "1e-400",
                           "+",     "-",      ".",   "1e",   "--1", "0x1p3"};
    for (const char* w : words) {
        SCOPED_TRACE(w);
        auto x = scenario::numberOfText(w);
        // Not being a number is a fine answer for any of these words. For 1e-400, which is too
        // small for a double, the loop accepts either a refusal or a finite value.
        if (x) {
            EXPECT_TRUE(std::isfinite(*x)) << *x;
        }
        const Value v = scenario::valueOfWord({w, false}, nullptr);
        // `f` is read only when the kind says that it holds a float; a word that stays text has
        // nothing to check here.
        if (v.kind == Value::Kind::Float) {
            EXPECT_TRUE(std::isfinite(v.f)) << v.f;
        }
    }
    // The loop would also pass if 1e400 were cut down to the largest finite number. These two
    // lines demand that such words are refused outright.
    EXPECT_FALSE(scenario::numberOfText("1e400"));
    EXPECT_FALSE(scenario::numberOfText("nan"));
}

} // namespace
} // namespace tr
