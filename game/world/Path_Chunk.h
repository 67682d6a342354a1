#pragma once
// One path segment: moves itself with the stream every frame, recycles itself to the far end of the chain
// once it is 120 units behind the origin, and carries one coin group and at most one power-up, chosen anew
// at every placement.
//
// A segment whose coin-group list is empty places no coin group, and one with power-up templates but no
// spawn point places no power-up: a template author's slip costs the contents, never the run.
#include <vector>

#include "platform/core/reflect.h"

class Path_Chunk : public tr::Component {
    TR_COMPONENT(Path_Chunk)

    std::vector<tr::Ref<tr::GameObject>> coins;
    // Where the coin group goes (a child of the segment).
    tr::Ref<tr::GameObject> Coinspawner;
    std::vector<tr::Ref<tr::GameObject>> powerUps;
    // Candidate points for the power-up (children of the segment); it stands 1.5 above the chosen one.
    std::vector<tr::Ref<tr::GameObject>> PowerUpSpawnPos;
    tr::Ref<tr::GameObject> gm; // the coin group on the segment now
    tr::Ref<tr::GameObject> hu; // the power-up on the segment now
    // Index in `coins` of the next coin group.
    int value = 0;

    // The first placement, unless the segment is tagged "1" (the start of a run) or has no coin-group list.
    void Start() override;
    void Update() override;
    // The recycle check: below z -120, strictly.
    void FixedUpdate() override;

    void CoinsSpawner();
    void PowerUpSpawner();
    void SpawnObject();

    template <class V> static void reflect(V& v) {
        v(TR_MEMBER(coins));
        v(TR_MEMBER(Coinspawner));
        v(TR_MEMBER(powerUps));
        v(TR_MEMBER(PowerUpSpawnPos));
        v(TR_MEMBER(gm));
        v(TR_MEMBER(hu));
        v(TR_MEMBER(value));
        v(TR_MEMBER(CoinsSpawner));
        v(TR_MEMBER(PowerUpSpawner));
        v(TR_MEMBER(SpawnObject));
    }
};
