// Cost of preference reads (served from memory, many a frame) and of writes with their per-frame commit.
#include "platform/core/log.h"
#include "platform/services/prefs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A store in a fresh temporary folder, filled with a game-sized set of keys; removed again afterwards.
class BenchStore {
  public:
    // Creation order matters: the folder must exist before the store opens in it. Any failure
    // aborts, since timings without a working store would mean nothing.
    BenchStore() {
        std::string pattern = (fs::temp_directory_path() / "prefs_bench_XXXXXX").string();
        // mkdtemp replaces the six X characters in the string's own buffer, so pattern holds the
        // real folder name only after this call.
        if (!::mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        prefs_ = tr::Prefs::open((dir_ / "prefs.sqlite").string());
        if (!prefs_) std::abort();
        for (int i = 0; i < 200; ++i)
            prefs_->setInt("key" + std::to_string(i), i);
        prefs_->setInt("TotalCoins", 1234);
        // Commits the fill here, so that no benchmark pays for it in its first iteration and
        // BM_EndFrameNothingQueued starts with an empty queue.
        prefs_->flush();
    }
    ~BenchStore() {
        // The store must close before its folder goes; left to the member destructors, it would
        // still be open while its file is deleted.
        prefs_.reset();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    tr::Prefs& operator*() { return *prefs_; }
    tr::Prefs* operator->() { return prefs_.get(); }

  private:
    fs::path dir_;
    std::unique_ptr<tr::Prefs> prefs_;
};

void BM_ReadIntExistingKey(benchmark::State& state) {
    BenchStore prefs;
    for (auto _ : state)
        benchmark::DoNotOptimize(prefs->getInt("TotalCoins"));
}
BENCHMARK(BM_ReadIntExistingKey);

// The constructor never writes this key, so each read ends in the fallback of 7.
void BM_ReadMissingKey(benchmark::State& state) {
    BenchStore prefs;
    for (auto _ : state)
        benchmark::DoNotOptimize(prefs->getInt("LifeTimeDistanceNeverWritten", 7));
}
BENCHMARK(BM_ReadMissingKey);

void BM_EndFrameNothingQueued(benchmark::State& state) {
    BenchStore prefs;
    for (auto _ : state)
        prefs->endFrame();
}
BENCHMARK(BM_EndFrameNothingQueued);

void BM_WriteIntAndEndFrame(benchmark::State& state) {
    BenchStore prefs;
    std::int32_t v = 0;
    for (auto _ : state) {
        prefs->setInt("TotalCoins", ++v);
        prefs->endFrame();
    }
}
BENCHMARK(BM_WriteIntAndEndFrame);

void BM_Write100AndEndFrame(benchmark::State& state) {
    BenchStore prefs;
    std::vector<std::string> keys;
    // The names are built before timing starts, so string building is not measured. All of them
    // are among the 200 keys already stored, so the writes replace values and add no keys.
    for (int i = 0; i < 100; ++i)
        keys.push_back("key" + std::to_string(i));
    std::int32_t v = 0;
    for (auto _ : state) {
        ++v;
        for (const auto& k : keys)
            prefs->setInt(k, v);
        prefs->endFrame();
    }
    // Reports a rate per write, with each write carrying a hundredth of its endFrame.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Write100AndEndFrame);

// The same write as in BM_WriteIntAndEndFrame but finished by flush, so the two results compare
// the ways of committing.
void BM_WriteIntAndFlush(benchmark::State& state) {
    BenchStore prefs;
    std::int32_t v = 0;
    for (auto _ : state) {
        prefs->setInt("TotalCoins", ++v);
        prefs->flush();
    }
}
BENCHMARK(BM_WriteIntAndFlush);

} // namespace
