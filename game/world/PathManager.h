#pragma once
// The path stream: a chain of segment copies that the game moves towards the runner and recycles to the far
// end. The manager builds and detaches chains and owns the stream's speed, which every moving thing of the
// run world reads; each segment moves and recycles itself (Path_Chunk).
#include <vector>

#include <glm/vec3.hpp>

#include "platform/core/reflect.h"

class Path_Chunk;

class PathManager : public tr::Component {
    TR_COMPONENT(PathManager)

    static inline tr::Ref<PathManager> get;
    // Multiplier of the stream: segments travel 10 x speed units a second, 0 stops everything.
    float speed = 0;
    // The chain is copied from these, one copy each, in order; the game flow rewrites element 0 before a
    // build.
    std::vector<tr::Ref<tr::GameObject>> chunks;
    static inline float chunkSize = 114.22f;
    static inline glm::vec3 moveVector{0.0f, 0.0f, -1.0f};
    // The segment at the far end of the chain.
    static inline tr::Ref<tr::GameObject> lastChunk;
    tr::Ref<tr::GameObject> initial_Chunk;
    // The speed kept by StopGame for ResumeGame.
    float currentSpeed = 0;

    void Awake() override;

    void StartGame();
    void Path_Chunk_Generation();
    // Detaches every segment (each removes itself next frame), then builds a fresh chain.
    void ReGeneratePath();
    // Detaches every segment and builds nothing.
    void GameOver();
    // Moves `chunk` one segment length beyond the far end and speeds the stream up.
    void DestroyChunk(Path_Chunk* chunk);
    void SpeedIncrease();
    void Booster();
    void BoosterReset();
    void Reset();
    void StopGame();
    void ResumeGame();

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(get));
        v(TR_MEMBER(speed));
        v(TR_MEMBER(chunks));
        v(TR_MEMBER(chunkSize));
        v(TR_MEMBER(moveVector));
        v(TR_MEMBER(lastChunk));
        v(TR_MEMBER(initial_Chunk));
        v(TR_MEMBER(currentSpeed));
        v(TR_MEMBER(StartGame));
        v(TR_MEMBER(Path_Chunk_Generation));
        v(TR_MEMBER(ReGeneratePath));
        v(TR_MEMBER(GameOver));
        v(TR_MEMBER(DestroyChunk));
        v(TR_MEMBER(SpeedIncrease));
        v(TR_MEMBER(Booster));
        v(TR_MEMBER(BoosterReset));
        v(TR_MEMBER(Reset));
        v(TR_MEMBER(StopGame));
        v(TR_MEMBER(ResumeGame));
    }

  private:
    void detachAll();
    void reserveContents();
};
