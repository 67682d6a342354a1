// The scene and template loader: values, references and bindings resolved at load; bad files refused whole.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/services/render.h"
#include "platform/core/scene_data.h"
#include "platform/services/ui.h"
#include "platform/core/world.h"

namespace tr {
namespace {

// Has a field for the kinds of value these tests put in a file: plain numbers, text, a vector,
// references, lists and bindings. The registration below lets the JSON name it as "type":
// "LoaderProbe".
class LoaderProbe : public Component {
    TR_COMPONENT(LoaderProbe)
    int number = 0;
    float ratio = 0;
    bool flag = false;
    std::string label;
    glm::vec3 where{0.0f};
    // The single references are written in different ways. A target is an object path such as
    // "@A/Missing", and a prefab is "template:" with a name. A peer is an object path too, but
    // resolves to the LoaderProbe on that object, so an object without one is an error.
    Ref<GameObject> target;
    Ref<GameObject> prefab;
    Ref<LoaderProbe> peer;
    std::vector<Ref<GameObject>> list;
    std::vector<Binding> onClick;
    // Bump and Link leave their traces in bumped and linked, which shows that a binding ran and on
    // which object. Neither field is listed in reflect, so a file has no name to set them by.
    int bumped = 0;
    Ref<LoaderProbe> linked;
    std::string icon;               // names a sprite
    std::vector<std::string> icons; // names sprites
    void Bump(int by) { bumped += by; }
    void Link(LoaderProbe* other) { linked = other; }

    // The names listed here are the ones a file may use; "nmber" is refused because no line lists
    // it. A listed method becomes an operation that a binding calls as "LoaderProbe.Bump".
    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(number));
        v(TR_MEMBER(ratio));
        v(TR_MEMBER(flag));
        v(TR_MEMBER(label));
        v(TR_MEMBER(where));
        v(TR_MEMBER(target));
        v(TR_MEMBER(prefab));
        v(TR_MEMBER(peer));
        v(TR_MEMBER(list));
        v(TR_MEMBER(onClick));
        v(TR_MEMBER(Bump));
        v(TR_MEMBER(Link));
        // Marking a text as a sprite name is what makes the loader look for its picture. In a list
        // the elements are checked too, so ["star", "hart"] fails on "hart".
        v.sprite(TR_MEMBER(icon));
        v.sprite(TR_MEMBER(icons));
    }
};
TR_REGISTER(LoaderProbe)

class SceneDataTest : public ::testing::Test {
  protected:
    // Scene and template names are looked up under this folder. The fixture is built anew for each
    // test, so no test sees objects another one loaded.
    World world{TILT_SOURCE_DIR "/tests/data"};
};

// The expected values are those of the probe scene and its template in the test data, so the data
// and this test have to change together.
TEST_F(SceneDataTest, LoadsValuesReferencesTemplatesAndBindings) {
    std::string error;
    ASSERT_TRUE(world.loadScene("probe", error)) << error;
    GameObject* root = world.find("Root");
    // ASSERT is used where the next lines go through the pointer: a missing object then ends the
    // test with a message and not with a crash.
    ASSERT_NE(root, nullptr);
    auto* p = root->get<LoaderProbe>();
    EXPECT_EQ(root->tag(), "Player");
    EXPECT_EQ(root->position(), glm::vec3(1, 2, 3));
    EXPECT_EQ(p->number, 5);
    EXPECT_FLOAT_EQ(p->ratio, 0.5f);
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->label, "hi");
    EXPECT_EQ(p->where, glm::vec3(4, 5, 6));
    GameObject* child = world.find("Root/Child");
    ASSERT_NE(child, nullptr);
    // The child is switched off in the scene, yet it can be found by its path and references to it
    // resolve.
    EXPECT_FALSE(child->activeSelf());
    EXPECT_EQ(p->target.get(), child);
    EXPECT_EQ(p->peer.get(), child->get<LoaderProbe>());
    ASSERT_EQ(p->list.size(), 2u);
    EXPECT_EQ(p->list[0].get(), root);
    // The template is held as an object of its own that stays inactive, so the reference is usable
    // as the source for instantiate further down.
    ASSERT_TRUE(p->prefab);
    EXPECT_FALSE(p->prefab->activeInHierarchy()) << "templates are never shown";

    ASSERT_EQ(p->onClick.size(), 2u);
    EXPECT_EQ(p->onClick[0].describe(), "LoaderProbe.Bump");
    // bumped starts at 0 and one call makes it 2, so the argument stored in the file reached Bump.
    // It is the child's counter that moves, so the call goes to the binding's target and not to
    // the component that holds the binding.
    p->onClick[0].invoke();
    EXPECT_EQ(child->get<LoaderProbe>()->bumped, 2);
    EXPECT_TRUE(p->onClick[1].invoke()) << "a reference argument is resolved when the scene loads";
    EXPECT_EQ(child->get<LoaderProbe>()->linked.get(), p);

    // A copy of the template keeps its inner references inside the copy.
    GameObject* copy = world.instantiate(*p->prefab);
    // References are checked both ways, from the copy to its Inner and from Inner back to the
    // copy. If either still pointed into the template, a change made through the copy would alter
    // the source of later copies.
    auto* cp = copy->get<LoaderProbe>();
    EXPECT_EQ(cp->number, 3);
    EXPECT_EQ(cp->target.get(), copy->findChild("Inner"));
    EXPECT_EQ(copy->findChild("Inner")->get<LoaderProbe>()->target.get(), copy);

    // An object made from a template takes the file's overrides.
    GameObject* made = world.find("FromTemplate");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get<LoaderProbe>()->number, 9);
    // An override is merged into the component the template brought. Had it been added as a second
    // LoaderProbe, the count would be 2.
    EXPECT_EQ(made->componentCount(), 1u);
    EXPECT_EQ(made->get<LoaderProbe>()->target.get(), made->findChild("Inner"));
    EXPECT_EQ(world.find("Pointer")->get<LoaderProbe>()->target.get(), made->findChild("Inner"))
        << "objects brought by a template are reachable by their paths in the scene";
}

TEST_F(SceneDataTest, BadFilesAreRefusedWithWhereAndWhat) {
    struct Case {
        const char* name;
        const char* text;
        // Looked for anywhere in the error, so a case may leave out the leading file and object
        // when another case already covers them.
        const char* message; // every fragment must appear
    };
    // The texts go from broken syntax through names, types, references and bindings to templates.
    // Nested objects are reported by path, as in 'A/B'. The 1e999 case asks for the file name
    // alone: the number does not fit a double, and the test leaves open which step refuses it.
    const Case cases[] = {
        {"broken JSON", R"({"objects": [ {"name": "A", )", "bad.json: not valid JSON"},
        {"unknown component", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "bad.json: object 'A', component 'Nope': unknown component class"},
        {"unknown field",
         R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "LoaderProbe", "nmber": 1}]}]}]})",
         "bad.json: object 'A/B', component 'LoaderProbe', field 'nmber': unknown field"},
        {"wrong type",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "number": "five"}]}]})",
         "field 'number': expected a whole number, got a string"},
        {"vector of two",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "where": [1, 2]}]}]})",
         "field 'where': expected a list of 3 numbers"},
        {"dangling reference",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "target": "@A/Missing"}]}]})",
         "field 'target': refers to 'A/Missing', which is not in this file"},
        {"reference to an object without the component",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "peer": "@B"}]}, {"name": "B"}]})",
         "field 'peer': 'B' has no LoaderProbe component"},
        {"unknown operation in a binding",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "onClick": [{"target": "@A", "call": "LoaderProbe.Bmp"}]}]}]})",
         "component 'LoaderProbe', field 'onClick': element 0: unknown operation \"LoaderProbe.Bmp\""},
        {"binding with the wrong number of arguments",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "onClick": [{"target": "@A", "call": "LoaderProbe.Bump"}]}]}]})",
         "LoaderProbe.Bump takes 1 argument(s), the binding gives 0"},
        {"missing template", R"({"objects": [{"name": "A", "template": "nope"}]})",
         "templates/nope.json: no such template"},
        {"template that refers to itself",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "prefab": "template:self_loop"}]}]})",
         "template 'self_loop' refers to itself"},
        {"not a scene", R"([1, 2, 3])", "a scene must be a JSON object"},
        {"unknown object key", R"({"objects": [{"name": "A", "colour": 1}]})",
         "object 'A', field 'colour': unknown key"},
        {"huge number",
         R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", "ratio": 1e999}]}]})",
         "bad.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh World for each case keeps the component count of 0 below a statement about this
        // case alone.
        World w{TILT_SOURCE_DIR "/tests/data"};
        // Comparing with the count before the load avoids relying on how many roots a new World
        // has.
        size_t before = w.rootCount();
        std::vector<std::unique_ptr<GameObject>> out;
        std::string error;
        SceneLoader loader(w);
        // The text is given directly; "bad.json" is just the label the messages carry, and no such
        // file has to exist.
        EXPECT_FALSE(loader.loadSceneText(c.text, "bad.json", out, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(w.rootCount(), before);
        EXPECT_EQ(w.componentCount(), 0u) << "nothing of a bad file is loaded";
    }
}

// Sprite names are checked against the pictures of <assets>/sprites/ when the file loads, with no window:
// a misspelt one would otherwise only show as a plain rectangle once drawn.
TEST_F(SceneDataTest, ASpriteNameWithNoPictureIsRefusedNamingTheField) {
    struct Case {
        const char* name;
        const char* components;
        const char* message; // empty: loads
    };
    // "../sprites/star" would reach a real picture if it were joined to the folder, so names have
    // to be compared and not merely opened as paths. "Star" likewise has to fail even where the
    // file system ignores case. An empty name means no sprite and loads. The accepted cases need
    // star, coin, heart and water to stay among the assets.
    const Case cases[] = {
        {"a widget's sprite", R"([{"type": "Image", "sprite": "stra"}])",
         "bad.json: object 'A/B', component 'Image', field 'sprite': no sprite \"stra\""},
        {"a mesh texture", R"([{"type": "MeshRenderer", "texture": "marble"}])",
         "component 'MeshRenderer', field 'texture': no sprite \"marble\""},
        {"one of a list", R"([{"type": "LoaderProbe", "icons": ["star", "hart"]}])",
         "component 'LoaderProbe', field 'icons': no sprite \"hart\""},
        {"a path out of the folder", R"([{"type": "LoaderProbe", "icon": "../sprites/star"}])",
         "field 'icon': no sprite \"../sprites/star\""},
        {"a file name rather than a sprite name", R"([{"type": "LoaderProbe", "icon": "star.png"}])",
         "field 'icon': no sprite"},
        {"case matters", R"([{"type": "Image", "sprite": "Star"}])", "field 'sprite': no sprite \"Star\""},
        {"pictures that are there",
         R"([{"type": "Image", "sprite": "star"}, {"type": "LoaderProbe", "icons": ["coin", "heart"]}])", ""},
        {"no sprite at all",
         R"([{"type": "Image", "sprite": ""}, {"type": "MeshRenderer", "texture": "water"}])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The names are checked against the game's own assets, so this World is rooted there and
        // not in the test data.
        World w{TILT_SOURCE_DIR "/assets"};
        // The components sit on a nested object, so a message has to give the whole path 'A/B' and
        // not just the last name.
        const std::string text =
            std::string(R"({"objects": [{"name": "A", "children": [{"name": "B", "components": )") +
            c.components + "}]}]}";
        std::vector<std::unique_ptr<GameObject>> out;
        std::string error;
        SceneLoader loader(w);
        const bool loaded = loader.loadSceneText(text, "bad.json", out, error);
        // A case that loads stops here, since the checks below expect a refusal and an empty
        // result.
        if (*c.message == 0) {
            EXPECT_TRUE(loaded) << error;
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(out.empty()) << "nothing of a bad file is loaded";
    }
}

// A component that cannot work without a reference says so in its field list; the loader refuses a file that
// leaves it empty, and checks clip, animation and phrase names as it checks sprites.
class NeedsProbe : public Component {
    TR_COMPONENT(NeedsProbe)
    Ref<GameObject> panel;        // required
    Ref<GameObject> extra;        // optional
    std::string sound;            // optional, names a clip
    std::string moves;            // optional, names an animation
    // The default meets the requirement: a file that never mentions caption loads with "Play",
    // while one that sets it to "" is refused.
    std::string caption = "Play"; // required, names a phrase

    template <class V> static void reflect(V& v) {
        v.required(TR_MEMBER(panel));
        v(TR_MEMBER(extra)); // optional
        v.clip(TR_MEMBER(sound));
        v.animation(TR_MEMBER(moves));
        // One field carries two rules here: the text may not be empty, and it has to be a known
        // phrase. "Paly" passes the first and fails the second.
        v.required(TR_MEMBER(caption)).names = Names::Phrase;
    }
};
TR_REGISTER(NeedsProbe)

TEST_F(SceneDataTest, ARequiredReferenceLeftEmptyOrAnUnknownNameIsRefusedNamingTheField) {
    struct Case {
        const char* name;
        const char* fields;  // of the NeedsProbe on "A/B"; "A/P" is there to be referred to
        const char* message; // empty: loads
    };
    // For the required panel, null counts as left empty just as a missing key does, while the
    // optional extra accepts null. A path that leads nowhere is reported as a failed reference and
    // not as an empty field.
    const Case cases[] = {
        {"a required reference missing", R"("extra": "@A/P")",
         "bad.json: object 'A/B', component 'NeedsProbe', field 'panel': is required and was left empty"},
        {"a required reference null", R"("panel": null)", "field 'panel': is required and was left empty"},
        {"a required reference pointing nowhere", R"("panel": "@A/Q")", "field 'panel': refers to 'A/Q'"},
        {"a required text emptied", R"("panel": "@A/P", "caption": "")",
         "field 'caption': is required and was left empty"},
        {"an unknown sound clip", R"("panel": "@A/P", "sound": "jmup")",
         "component 'NeedsProbe', field 'sound': no sound clip \"jmup\""},
        {"an unknown animation", R"("panel": "@A/P", "moves": "runer")",
         "field 'moves': no animation \"runer\""},
        {"an animation path out of the folder", R"("panel": "@A/P", "moves": "../animations/runner")",
         "field 'moves': no animation"},
        {"an unknown phrase", R"("panel": "@A/P", "caption": "Paly")", "field 'caption': no phrase \"Paly\""},
        {"the optional ones left empty", R"("panel": "@A/P")", ""},
        {"names that are there", R"("panel": "@A/P", "extra": null, "sound": "jump", "moves": "runner",
           "caption": "Game Over")",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w{TILT_SOURCE_DIR "/assets"};
        // P is a sibling of B so that "@A/P" has something to resolve to. The fields are pasted in
        // right after the type and its comma, so they have to begin with a quoted key and end
        // without a comma.
        const std::string text = std::string(R"({"objects": [{"name": "A", "children": [{"name": "P"}, )") +
                                 R"({"name": "B", "components": [{"type": "NeedsProbe", )" + c.fields +
                                 "}]}]}]}";
        std::vector<std::unique_ptr<GameObject>> out;
        std::string error;
        SceneLoader loader(w);
        const bool loaded = loader.loadSceneText(text, "bad.json", out, error);
        if (*c.message == 0) {
            EXPECT_TRUE(loaded) << error;
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(out.empty()) << "nothing of a bad file is loaded";
    }
}

TEST_F(SceneDataTest, DeepNestingIsRefusedNotOverflowed) {
    std::string text = R"({"objects": [)";
    // Each turn opens an object and its list of children, and the second loop closes them again.
    // The result is well-formed JSON 200 levels deep, so the limit of 64 is what refuses it and
    // not a syntax error.
    for (int i = 0; i < 200; ++i)
        text += R"({"name": "n", "children": [)";
    for (int i = 0; i < 200; ++i)
        text += "]}";
    text += "]}";
    std::vector<std::unique_ptr<GameObject>> out;
    std::string error;
    SceneLoader loader(world);
    EXPECT_FALSE(loader.loadSceneText(text, "deep.json", out, error));
    EXPECT_NE(error.find("nested deeper than 64"), std::string::npos) << error;
}

TEST_F(SceneDataTest, ASceneLoadReplacesTheSceneButKeepsSurvivors) {
    std::string error;
    ASSERT_TRUE(world.loadScene("probe", error)) << error;
    GameObject* keeper = world.createObject("Keeper");
    keeper->dontDestroyOnLoad = true;
    // A Ref turns false once its object is destroyed, where a raw pointer would dangle. It is also
    // the way to tell the old Root from the new one, because the same scene is loaded again and
    // both have the same path.
    Ref<GameObject> oldRoot = world.find("Root");
    world.loadSceneAsync("probe");
    EXPECT_TRUE(oldRoot) << "an asynchronous load waits for the end of the frame";
    // The queued load takes place within this frame: the old Root goes, a new one appears, and the
    // keeper is still the same object at the same address.
    world.frame(0.02);
    EXPECT_FALSE(oldRoot);
    EXPECT_NE(world.find("Root"), nullptr);
    EXPECT_EQ(world.find("Keeper"), keeper);
    // The name is refused for its form, as the message shows, and not because no scene was found
    // under it.
    EXPECT_FALSE(world.loadScene("../etc/passwd", error));
    EXPECT_NE(error.find("not a plain name"), std::string::npos);
}

} // namespace
} // namespace tr
