// Writes batches of preferences into the store named on the command line until it is killed; the crash test
// kills it at random moments and checks what survived.
//
// Batch b (numbered on from the last batch in the store) writes, then commits with endFrame() (every 25th
// batch with flush()), then prints "b" on its own line:
//   "batch" = b
//   "slot<b % 1000>.i" = b, "slot<b % 1000>.f" = b / 4, "slot<b % 1000>.s" = slotText(b)
//   "hot<b % 16>" = b
//   when b % 5 == 0: deletes "slot<(b - 1) % 1000>.s"
//   when b % 10 == 0: the bool array "arr" with (b / 10) % 20 elements, element i = bit i of b
// Before the first batch it prints "ready <last batch in the store>". Any error in the log is printed as
// "log-error <text>", which the test treats as a failure.
#include "platform/core/log.h"
#include "platform/services/prefs.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string slotText(int batch) {
    std::string s = "batch " + std::to_string(batch) + ":";
    s.append(static_cast<std::size_t>(batch % 13) * 11, static_cast<char>('a' + batch % 26));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STORE-FILE\n", argv[0]);
        return 2;
    }
    tr::log::addSink([](const tr::LogLine& line) {
        if (line.level != tr::LogLevel::Error) return;
        std::printf("log-error %s\n", line.text.c_str());
        std::fflush(stdout);
    });
    auto prefs = tr::Prefs::open(argv[1]);
    if (!prefs) return 3;

    int batch = prefs->getInt("batch", 0);
    std::printf("ready %d\n", batch);
    std::fflush(stdout);

    // Bounded, so that a child whose parent died does not run for ever.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < stop) {
        ++batch;
        const std::string slot = "slot" + std::to_string(batch % 1000);
        prefs->setInt("batch", batch);
        prefs->setInt(slot + ".i", batch);
        prefs->setFloat(slot + ".f", static_cast<float>(batch) / 4.f);
        prefs->setString(slot + ".s", slotText(batch));
        prefs->setInt("hot" + std::to_string(batch % 16), batch);
        if (batch % 5 == 0) prefs->deleteKey("slot" + std::to_string((batch - 1) % 1000) + ".s");
        if (batch % 10 == 0) {
            std::vector<bool> bits(static_cast<std::size_t>((batch / 10) % 20));
            for (std::size_t i = 0; i < bits.size(); ++i)
                bits[i] = ((batch >> i) & 1) != 0;
            tr::setBoolArray(*prefs, "arr", bits);
        }
        if (batch % 25 == 0)
            prefs->flush();
        else
            prefs->endFrame();
        std::printf("%d\n", batch);
        std::fflush(stdout);
    }
    return 0;
}
