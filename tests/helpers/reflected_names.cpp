// Lists every name the reflection of the runtime and the game publishes: per class, in declaration order, its
// fields (marked when they name sprites), operations with their argument counts and class-wide values (the
// live-instance one marked). Scenes, templates and scenario scripts refer to these exact names, and most of
// them are spelt by the members they come from, so renaming a member renames what the data must say; the test
// compares this list with the committed one so that such a rename is seen and chosen, never made by accident.
//
//     reflected_names                  prints the list
//     reflected_names --check FILE     exits 1, naming the first difference, when FILE is not the list
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/reflect.h"

namespace {

std::string listing() {
    std::vector<const tr::ClassInfo*> classes = tr::reflection::all();
    std::sort(classes.begin(), classes.end(),
              [](const tr::ClassInfo* a, const tr::ClassInfo* b) { return a->name < b->name; });
    std::ostringstream out;
    for (const tr::ClassInfo* c : classes) {
        out << c->name << '\n';
        for (const tr::FieldInfo& f : c->fields) {
            static const char* const kinds[] = {"", " (sprite)", " (clip)", " (animation)", " (phrase)"};
            out << "  field " << f.name << kinds[static_cast<int>(f.names)]
                << (f.required ? " (required)" : "") << '\n';
        }
        for (const tr::OpInfo& o : c->ops)
            out << "  operation " << o.name << '/' << o.arity << '\n';
        for (size_t i = 0; i < c->statics.size(); ++i)
            out << "  class-wide " << c->statics[i].name
                << (static_cast<int>(i) == c->instanceStatic ? " (instance)" : "") << '\n';
    }
    return out.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::string now = listing();
    if (argc == 1) {
        std::fputs(now.c_str(), stdout);
        return 0;
    }
    if (argc != 3 || std::string(argv[1]) != "--check") {
        std::fprintf(stderr, "usage: reflected_names [--check FILE]\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "reflected_names: cannot read %s\n", argv[2]);
        return 2;
    }
    std::ostringstream committed;
    committed << file.rdbuf();
    if (committed.str() == now) {
        std::printf("%zu lines of reflected names match %s\n", lines(now).size(), argv[2]);
        return 0;
    }
    const std::vector<std::string> want = lines(committed.str());
    const std::vector<std::string> got = lines(now);
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i])
        ++i;
    std::fprintf(
        stderr,
        "reflected_names: the reflected names differ from %s at line %zu:\n  listed:  %s\n  built:   %s\n"
        "A renamed member renames what scenes and scripts must say. If the change is meant, write the "
        "list again: reflected_names > %s\n",
        argv[2], i + 1, i < want.size() ? want[i].c_str() : "(end of list)",
        i < got.size() ? got[i].c_str() : "(end of list)", argv[2]);
    return 1;
}
