// libFuzzer target for the scene and template loader. Every input is read twice: as a scene file, and as a
// template file placed beside the shipped templates (so "template:" references to the shipped ones resolve,
// and a scene may name the input itself as its template). Either the data loads, or it is refused with a
// message that names the file; anything else (a crash, a sanitizer report, a refusal without a message, a
// hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/scene_data.h"
#include "platform/core/world.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSceneFile = "fuzz.json";
constexpr const char* kTemplateName = "fuzz_input";

// A private copy of the shipped scenes and templates; the input is written into it as one more template.
fs::path& assetsCopy() {
    static fs::path dir;
    return dir;
}

void removeAssetsCopy() {
    std::error_code ignored;
    if (!assetsCopy().empty()) fs::remove_all(assetsCopy(), ignored);
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "scene_fuzz: %s\n", what.c_str());
    std::abort();
}

void checkRefusal(bool ok, const std::string& error, std::string_view file) {
    if (ok) return;
    if (error.empty()) finding("a refusal without a message");
    if (error.find(file) == std::string::npos) finding("a refusal that does not name the file: " + error);
}

void loadAsScene(std::string_view text) {
    tr::World world(assetsCopy().string());
    tr::SceneLoader loader(world);
    std::vector<std::unique_ptr<tr::GameObject>> out;
    std::string error;
    const bool ok = loader.loadSceneText(text, kSceneFile, out, error);
    checkRefusal(ok, error, kSceneFile);
    if (!ok && !out.empty()) finding("a refused scene handed out objects: " + error);
    // Copies remap the references inside a tree; a dangling one would show up here under ASan.
    for (const auto& root : out)
        world.copyDetached(*root);
}

void loadAsTemplate(std::string_view text) {
    const fs::path file = assetsCopy() / "templates" / (std::string(kTemplateName) + ".json");
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!f) finding("cannot write " + file.string());
    }
    tr::World world(assetsCopy().string());
    std::string error;
    tr::GameObject* loaded = world.templateNamed(kTemplateName, error);
    checkRefusal(loaded != nullptr, error, kTemplateName);
    if (loaded) world.copyDetached(*loaded);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tr::log::setEcho(false);
    char pattern[] = "/tmp/tilt-scene-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) finding("cannot make a temporary folder");
    assetsCopy() = pattern;
    std::atexit(removeAssetsCopy);
    const fs::path shipped = fs::path(TILT_SOURCE_DIR) / "assets";
    for (const char* sub : {"scenes", "templates"}) {
        const fs::path to = assetsCopy() / sub;
        fs::create_directories(to);
        if (fs::is_directory(shipped / sub)) fs::copy(shipped / sub, to, fs::copy_options::recursive);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    loadAsScene(text);
    loadAsTemplate(text);
    return 0;
}
