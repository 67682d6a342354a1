#!/usr/bin/env python3
"""Writes the run world's templates (assets/templates/*.json).

Usage: gen_templates.py [OUT_DIR [LAYOUT_JSON]]
"""
import json
import math
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "templates")
os.makedirs(OUT, exist_ok=True)

SEG = 114.22
HALF = SEG / 2
PATH_W = 7.0          # the walkable path, x -3.5 .. 3.5
L, C, R = -1.5, 0.0, 1.5

GOLD = [1.0, 0.80, 0.15, 1]
FIRE = [1.0, 0.42, 0.08, 1]
FIRE_CORE = [1.0, 0.85, 0.25, 1]
DEVIL = [0.55, 0.04, 0.06, 1]
HORN = [0.15, 0.02, 0.02, 1]


def r3(v):
    return [round(float(x), 3) for x in v]


def mesh(mesh, color, **kw):
    c = {"type": "MeshRenderer", "mesh": mesh, "color": color}
    c.update(kw)
    return c


def obj(name, pos=None, comps=None, children=None, tag=None, scale=None, rot=None, active=None, template=None):
    o = {"name": name}
    if template:
        o["template"] = template
    if tag is not None:
        o["tag"] = tag
    if active is not None:
        o["active"] = active
    if pos is not None:
        o["position"] = r3(pos)
    if rot is not None:
        o["rotation"] = r3(rot)
    if scale is not None:
        o["scale"] = scale if isinstance(scale, (int, float)) else r3(scale)
    if comps:
        o["components"] = comps
    if children:
        o["children"] = children
    return o


def visual(name, shape, color, pos, scale, rot=None, **kw):
    return obj(name, pos, [mesh(shape, color, **kw)], scale=scale, rot=rot)


def box_trigger(size, center=(0, 0, 0)):
    return {"type": "BoxCollider", "isTrigger": True, "size": r3(size), "center": r3(center)}


def sphere_trigger(radius, center=(0, 0, 0)):
    return {"type": "SphereCollider", "isTrigger": True, "radius": radius, "center": r3(center)}


def write(name, o):
    with open(os.path.join(OUT, name + ".json"), "w") as f:
        json.dump(o, f, indent=1)
        f.write("\n")


# ---------------------------------------------------------------- coins and items

def coin_visual():
    # The root spins about its own y axis (RotateScript); the disc stands facing the runner.
    return [visual("Disc", "cylinder", GOLD, (0, 0, 0), (0.62, 0.07, 0.62), rot=(90, 0, 0), emissive=0.25)]


write("coin", obj("Coin", tag="coin",
                  comps=[sphere_trigger(0.35), {"type": "RotateScript"}, {"type": "coinScript"}],
                  children=coin_visual()))

ITEMS = {
    # name: (root name, tag, children visuals, collider radius)
    "magnet": ("Magnet", "Magnet", [
        visual("Ring", "torus", [0.85, 0.1, 0.1, 1], (0, 0.1, 0), (0.9, 0.9, 0.9), rot=(90, 0, 0), spin=90),
        visual("PoleLeft", "box", [0.8, 0.8, 0.85, 1], (-0.32, -0.33, 0), (0.2, 0.22, 0.2)),
        visual("PoleRight", "box", [0.8, 0.8, 0.85, 1], (0.32, -0.33, 0), (0.2, 0.22, 0.2)),
    ], 0.55),
    "shield": ("Shield", "Shield", [
        visual("Bubble", "sphere", [0.3, 0.7, 1.0, 0.55], (0, 0, 0), 0.9, emissive=0.35),
        visual("Badge", "box", [0.95, 0.95, 1.0, 1], (0, 0, 0), (0.35, 0.45, 0.12), spin=90),
    ], 0.55),
    "booster": ("Booster", "Booster", [
        visual("Rocket", "capsule", [0.95, 0.55, 0.1, 1], (0, 0, 0), (0.35, 0.35, 0.35), spin=90),
        visual("Tip", "cone", [0.9, 0.15, 0.1, 1], (0, 0.5, 0), (0.36, 0.3, 0.36)),
        visual("Flame", "cone", FIRE_CORE, (0, -0.5, 0), (0.3, 0.35, 0.3), rot=(180, 0, 0), emissive=1,
               flicker=0.6),
    ], 0.55),
    "sunglasses": ("Sunglasses", "Sunglasses", [
        visual("LensLeft", "box", [0.05, 0.05, 0.08, 1], (-0.25, 0, 0), (0.4, 0.28, 0.08), spin=90),
        visual("LensRight", "box", [0.05, 0.05, 0.08, 1], (0.25, 0, 0), (0.4, 0.28, 0.08), spin=90),
        visual("Bridge", "box", [0.9, 0.75, 0.1, 1], (0, 0.08, 0), (0.2, 0.05, 0.06), spin=90),
    ], 0.5),
    "big_diamond": ("BigDiamond", "BigDiamond", [
        visual("Gem", "diamond", [0.95, 0.1, 0.2, 1], (0, 0, 0), (0.7, 0.9, 0.7), spin=120, emissive=0.3),
    ], 0.45),
    "coconut": ("Coconut", "coconut", [
        visual("Shell", "sphere", [0.45, 0.28, 0.12, 1], (0, 0, 0), 0.7, texture="stripes", tiling=2),
    ], 0.45),
}
for file, (name, tag, kids, radius) in ITEMS.items():
    write(file, obj(name, tag=tag, comps=[sphere_trigger(radius), {"type": "PickUps"}], children=kids))

# ---------------------------------------------------------------- hazards


def fire_visuals():
    return [
        visual("Flame", "cone", FIRE, (0, 0.5, 0), (0.95, 1.0, 0.95), emissive=1, flicker=0.8),
        visual("Core", "cone", FIRE_CORE, (0, 0.35, 0), (0.55, 0.7, 0.55), emissive=1, flicker=0.9),
        visual("Embers", "cylinder", [0.25, 0.08, 0.03, 1], (0, 0.05, 0), (1.0, 0.1, 1.0), texture="lava"),
    ]


def fire_components(tag_obj=None):
    # A jumpable flame on the surface; coins that drift into it are put out with it (SetTrigger).
    return [box_trigger((1, 1, 1), (0, 0.5, 0)), {"type": "SetTrigger"}, {"type": "LavaBallRotation"}]


DEVIL_Y = 2.1  # the devil floats at head height: the runner slides under it


def devil_visuals(y):
    return [
        visual("Head", "sphere", DEVIL, (0, y, 0), 1.1, emissive=0.15),
        visual("HornLeft", "cone", HORN, (-0.35, y + 0.6, 0), (0.22, 0.4, 0.22), rot=(0, 0, 20)),
        visual("HornRight", "cone", HORN, (0.35, y + 0.6, 0), (0.22, 0.4, 0.22), rot=(0, 0, -20)),
        visual("EyeLeft", "sphere", [1, 0.9, 0.2, 1], (-0.2, y + 0.1, -0.5), 0.18, emissive=1),
        visual("EyeRight", "sphere", [1, 0.9, 0.2, 1], (0.2, y + 0.1, -0.5), 0.18, emissive=1),
        visual("Shadow", "cylinder", [0.1, 0.05, 0.05, 0.5], (0, 0.02, 0), (1.0, 0.02, 1.0)),
    ]


def devil_components(y):
    return [box_trigger((1.2, 1.2, 0.8), (0, y, 0)), {"type": "SetTrigger"}]


write("fire", obj("Fire", tag="Fire", comps=fire_components(), children=fire_visuals()))
write("devil", obj("Devil", tag="Devil", comps=devil_components(DEVIL_Y), children=devil_visuals(DEVIL_Y)))

FIRE_ROW_X = [-3.0, -1.5, 0.0, 1.5, 3.0]
DEVIL_ROW_X = [-2.8, -1.4, 0.0, 1.4, 2.8]
write("fire_row", obj("FireRow", children=[
    obj("Fire%d" % i, (x, 0, 0), template="fire") for i, x in enumerate(FIRE_ROW_X)]))
write("devil_row", obj("DevilRow", children=[
    obj("Devil%d" % i, (x, 0, 0), template="devil") for i, x in enumerate(DEVIL_ROW_X)]))

GAP_DEPTH = 2.5
write("gap", obj("Gap", comps=[box_trigger((PATH_W + 0.2, 2, GAP_DEPTH)), {"type": "DeathTrigger"}], children=[
    visual("Water", "box", [0.1, 0.35, 0.6, 1], (0, -1.2, 0), (PATH_W, 0.1, GAP_DEPTH), texture="water"),
]))

# ---------------------------------------------------------------- coin groups
COIN_STEP = 3.0
COIN_H = 0.7    # a standing runner's trigger volume spans 0.2 .. 1.8 above the surface
UNDER_H = 0.5   # a sliding runner's spans -0.8 .. 0.8


def line(x, z0, z1, h=COIN_H, step=COIN_STEP):
    n = int(math.floor((z1 - z0) / step + 1e-6)) + 1
    return [(x, h, z0 + i * step) for i in range(n)]


def arc(x, zc):
    # Along the jump over a hazard at zc: collected near the top of a jump, the outer ones standing.
    out = []
    for k in range(-3, 4):
        h = COIN_H + 1.8 * (1 - (k / 3.5) ** 2)
        out.append((x, h, zc + 1.6 * k))
    return out


def under(x, zc):
    return [(x, UNDER_H, zc + dz) for dz in (-3, -1, 1, 3)]


def coin_group(file, points):
    kids = [obj("Coin%d" % i, p, template="coin") for i, p in enumerate(points)]
    write(file, obj("Coins", children=kids))
    return "template:" + file


# ---------------------------------------------------------------- segments
# Local z runs -57.11 .. 57.11 about the segment's centre; the runner stands at world z -3.2, so on a run's
# first pass only the rows at z > 0 of the start segment come towards it.


def floor(gaps):
    # Floor boxes between the gaps; the top face is the surface at y 0.
    cuts = sorted(gaps)
    pieces = []
    z = -HALF
    for g in cuts:
        pieces.append((z, g - GAP_DEPTH / 2))
        z = g + GAP_DEPTH / 2
    pieces.append((z, HALF))
    out = []
    for i, (a, b) in enumerate(pieces):
        out.append(visual("Floor%d" % i, "box", [0.86, 0.74, 0.52, 1], (0, -0.3, (a + b) / 2),
                          (PATH_W, 0.6, b - a), texture="planks", tiling=max(1.0, round((b - a) / 4))))
    for side, x in (("Left", -PATH_W / 2 - 0.1), ("Right", PATH_W / 2 + 0.1)):
        for i, (a, b) in enumerate(pieces):
            out.append(visual("Curb%s%d" % (side, i), "box", [0.95, 0.93, 0.88, 1], (x, 0.1, (a + b) / 2),
                              (0.2, 0.25, b - a)))
    return out


def palms(zs):
    out = []
    for i, (x, z) in enumerate(zs):
        out.append(obj("Palm%d" % i, (x, -1.5, z), children=[
            visual("Trunk", "cylinder", [0.55, 0.38, 0.2, 1], (0, 2.5, 0), (0.35, 5, 0.35), texture="stripes"),
            visual("Leaves", "sphere", [0.2, 0.62, 0.22, 1], (0, 5.2, 0), (3.2, 0.9, 3.2)),
            visual("Island", "cylinder", [0.93, 0.84, 0.6, 1], (0, 0.3, 0), (3, 0.6, 3), texture="grass"),
        ]))
    return out


def fire_at(name, x, z):
    return obj(name, (x, 0, z), template="fire")


def devil_at(name, x, z):
    return obj(name, (x, 0, z), template="devil")


ITEM_LIST = ["template:magnet", "template:shield", "template:booster", "template:sunglasses",
             "template:big_diamond", "template:coconut", "template:big_diamond", "template:coconut"]


def segment(file, root, hazards, gaps, coin_groups, power_points, tag=None, extra=None, power=ITEM_LIST,
            palm_points=()):
    kids = floor(gaps)
    kids += hazards
    kids += [obj("Gap%d" % i, (0, 0, z), template="gap") for i, z in enumerate(gaps)]
    kids.append(obj("CoinSpawn", (0, 0, 0)))
    for i, (x, z) in enumerate(power_points):
        kids.append(obj("PowerUpPos%d" % i, (x, 0, z)))
    kids += extra or []
    kids += palms(palm_points)
    comps = [{"type": "Path_Chunk", "coins": coin_groups, "Coinspawner": "@CoinSpawn", "powerUps": power,
              "PowerUpSpawnPos": ["@PowerUpPos%d" % i for i in range(len(power_points))]},
             {"type": "DestroyWhenNoparent"}]
    write(file, obj(root, tag=tag, comps=comps, children=kids))
    rows = []
    for k in kids:
        t = k.get("template")
        x, _, z = k.get("position", [0, 0, 0])
        if t == "fire":
            rows.append(("fire", x, z))
        elif t == "devil":
            rows.append(("devil", x, z))
        elif t == "fire_row":
            rows += [("fire", fx, z) for fx in FIRE_ROW_X]
        elif t == "devil_row":
            rows += [("devil", dx, z) for dx in DEVIL_ROW_X]
        elif t == "gap":
            rows.append(("gap", 0.0, z))
    LAYOUT[file] = rows


LAYOUT = {}


def buoy(name, x, z):
    # Bobs down as the runner passes (Object_Droping drives the prop controller's "Yes").
    return obj(name, (x, -1.2, z), comps=[{"type": "Animator", "controller": "prop"}], children=[
        obj("Model", (0, 0, 0), children=[
            visual("Float", "sphere", [0.95, 0.2, 0.15, 1], (0, 0.4, 0), 1.1),
            visual("Band", "cylinder", [0.97, 0.97, 0.97, 1], (0, 0.4, 0), (1.15, 0.25, 1.15)),
            visual("Mast", "cylinder", [0.3, 0.3, 0.3, 1], (0, 1.3, 0), (0.12, 1.2, 0.12)),
        ]),
        obj("Sensor", (-x, 1.2, 0), comps=[box_trigger((PATH_W, 4, 1), (0, 1.5, 0)), {"type": "Object_Droping"}]),
    ])


def windmill(name, x, z):
    return obj(name, (x, -1.5, z), children=[
        visual("Island", "cylinder", [0.93, 0.84, 0.6, 1], (0, 0.3, 0), (4, 0.6, 4), texture="grass"),
        visual("Tower", "cone", [0.92, 0.9, 0.85, 1], (0, 3, 0), (1.6, 5.4, 1.6)),
        obj("Blades", (0, 5.4, -0.9), comps=[{"type": "AutoRotate"}], children=[
            visual("BladeA", "box", [0.6, 0.35, 0.2, 1], (0, 0, 0), (0.35, 5, 0.08)),
            visual("BladeB", "box", [0.6, 0.35, 0.2, 1], (0, 0, 0), (5, 0.35, 0.08)),
        ]),
    ])


def tutorial_volume(name, tag, z):
    return obj(name, (0, 0, z), tag=tag, comps=[box_trigger((PATH_W + 0.4, 4, 1), (0, 1.5, 0)),
                                                 {"type": "_Utility"}])


def row_fires(prefix, xs, z):
    return [fire_at("%s%d" % (prefix, i), x, z) for i, x in enumerate(xs)]


def row_devils(prefix, xs, z):
    return [devil_at("%s%d" % (prefix, i), x, z) for i, x in enumerate(xs)]


PALMS_A = [(-10, -40), (11, -15), (-12, 12), (10, 40)]
PALMS_B = [(11, -45), (-10, -5), (12, 25), (-11, 50)]

# Start of a run (tag "1"): no coins and no power-up on its first pass; tutorial volumes, then a fire row to
# jump and a devil row to slide under. Behind the runner at the start (seen only after a recycle): a centre
# fire and two side devils.
segment("segment_start", "SegmentStart",
        hazards=[fire_at("FireA", C, -45)] + row_devils("DevilB", [L - 0.6, R + 0.6], -18) +
        [obj("FireRowC", (0, 0, 26), template="fire_row"), obj("DevilRowD", (0, 0, 50), template="devil_row")],
        gaps=[],
        coin_groups=[
            coin_group("coins_start_a", arc(C, -45) + line(C, -34, -4) + arc(C, 26) + under(C, 50)),
            coin_group("coins_start_b", line(L, -56, -34) + line(R, -38, -24) + line(C, -12, 14) + arc(L, 26) +
                       arc(R, 26) + under(L, 50) + under(R, 50)),
        ],
        power_points=[(L, -32), (R, -30), (C, 38)],
        tag="1",
        # The jump and slide prompts come where a player who answers them 0.6 to 1 s later (the slide: 0.5 to
        # 1.2 s) still clears the row they are about, at the start speed; run_tutorial_timing.scn plays it.
        extra=[tutorial_volume("TutorialTilt", "Tilt", 2), tutorial_volume("TutorialJump", "Jump", 13.7),
               tutorial_volume("TutorialSlide", "Slide", 37.5), tutorial_volume("TutorialEnd", "5", 41.5)],
        power=["template:big_diamond", "template:coconut", "template:magnet", "template:shield"],
        palm_points=PALMS_A)

# Fires: a wall with the right lane free, a full row to jump, a wall with the left lane free, one centre fire.
segment("segment_fires", "SegmentFires",
        hazards=row_fires("FireA", [-3.0, L, C], -45) + [obj("FireRowB", (0, 0, -18), template="fire_row")] +
        row_fires("FireC", [C, R, 3.0], 18) + [fire_at("FireD", C, 45)],
        gaps=[],
        coin_groups=[
            coin_group("coins_fires_a", line(R, -56, -36) + arc(C, -18) + line(L, 6, 30) + arc(C, 45)),
            coin_group("coins_fires_b", line(R, -50, -40) + arc(L, -18) + arc(R, -18) + line(L, 10, 26) +
                       line(L, 36, 54)),
            coin_group("coins_fires_c", line(C, -30, -24) + arc(C, -18) + line(C, -10, 8) + line(L, 12, 26) +
                       line(R, 34, 54)),
        ],
        power_points=[(R, -45), (L, 18), (C, 0)],
        extra=[buoy("BuoyLeft", -5.8, -30), buoy("BuoyRight", 5.8, 30)],
        palm_points=PALMS_B)

# Devils: a full row to slide under, a wall with the right lane free, a full row, a wall with the left lane
# free.
segment("segment_devils", "SegmentDevils",
        hazards=[obj("DevilRowA", (0, 0, -45), template="devil_row")] + row_devils("DevilB", [-2.8, -1.4, 0.0], -18) +
        [obj("DevilRowC", (0, 0, 18), template="devil_row")] + row_devils("DevilD", [0.0, 1.4, 2.8], 45),
        gaps=[],
        coin_groups=[
            coin_group("coins_devils_a", under(C, -45) + line(R, -30, -6) + under(C, 18) + line(L, 30, 56)),
            coin_group("coins_devils_b", under(L, -45) + under(R, -45) + under(C, -18) + under(L, 18) +
                       under(R, 18) + under(C, 45)),
        ],
        power_points=[(R, -18), (C, 0), (L, 45)],
        extra=[windmill("Windmill", -13, 0)],
        palm_points=PALMS_A)

# Gaps: water across the path to jump, a centre fire, another gap, a centre devil.
segment("segment_gaps", "SegmentGaps",
        hazards=[fire_at("FireB", C, -8), devil_at("DevilD", C, 48)],
        gaps=[-40, 22],
        coin_groups=[
            coin_group("coins_gaps_a", arc(C, -40) + line(L, -20, 4) + arc(C, 22) + line(L, 38, 56)),
            coin_group("coins_gaps_b", arc(L, -40) + arc(R, -40) + line(R, -20, 4) + arc(L, 22) + arc(R, 22) +
                       under(C, 48)),
        ],
        power_points=[(C, -24), (L, -8), (R, 38)],
        extra=[buoy("Buoy", 5.8, -40)],
        palm_points=PALMS_B)

# Mixed: a fire row, a devil row, a fire on the left and a devil on the right with the centre free, a gap.
segment("segment_mixed", "SegmentMixed",
        hazards=[obj("FireRowA", (0, 0, -45), template="fire_row"), obj("DevilRowB", (0, 0, -18),
                                                                        template="devil_row")] +
        row_fires("FireC", [-3.0, L], 15) + row_devils("DevilC", [1.4, 2.8], 15),
        gaps=[45],
        coin_groups=[
            coin_group("coins_mixed_a", arc(C, -45) + under(C, -18) + line(C, 5, 25) + arc(C, 45)),
            coin_group("coins_mixed_b", arc(L, -45) + under(R, -18) + arc(L, 15) + under(R, 15) + arc(R, 45)),
        ],
        power_points=[(C, -32), (C, 0), (L, 30)],
        palm_points=PALMS_A)

SEGMENTS = ["segment_start", "segment_fires", "segment_devils", "segment_gaps", "segment_mixed"]

# ---------------------------------------------------------------- roadside pool


def roadside(file, name, tag, comps, kids):
    write(file, obj(name, tag=tag, comps=comps + [{"type": "ObjectScripts", "speed": 8}], children=kids))


for file, name, tag in (("road_fire", "RoadFire", "Fire"), ("road_lfire", "RoadFireLeft", "LFire"),
                        ("road_rfire", "RoadFireRight", "RFire")):
    roadside(file, name, tag, fire_components(), fire_visuals())
roadside("road_coin", "RoadCoin", "coin", [sphere_trigger(0.35), {"type": "RotateScript"}, {"type": "coinScript"}],
         coin_visual())
# Placed 2 above the surface: the devil's volume sits a little higher, like the path's devils.
roadside("road_devil", "RoadDevil", "Devil", devil_components(DEVIL_Y - 2.0), devil_visuals(DEVIL_Y - 2.0))
roadside("road_diamond", "RoadDiamond", "BigDiamond", [sphere_trigger(0.45), {"type": "PickUps"}],
         ITEMS["big_diamond"][2])
roadside("road_coconut", "RoadCoconut", "coconut", [sphere_trigger(0.45), {"type": "PickUps"}], ITEMS["coconut"][2])

# ---------------------------------------------------------------- runner


def princess():
    pink = [0.95, 0.45, 0.7, 1]
    skin = [0.98, 0.8, 0.68, 1]
    return obj("Princess", children=[
        visual("Dress", "cone", pink, (0, 0.5, 0), (0.95, 1.0, 0.95)),
        visual("Torso", "capsule", pink, (0, 1.1, 0), (0.42, 0.28, 0.36)),
        visual("Head", "sphere", skin, (0, 1.55, 0), 0.45),
        visual("Hair", "sphere", [0.95, 0.8, 0.3, 1], (0, 1.6, -0.08), (0.5, 0.45, 0.5)),
        visual("Crown", "cone", GOLD, (0, 1.88, 0), (0.28, 0.22, 0.28), emissive=0.3),
    ])


def girl():
    teal = [0.1, 0.65, 0.7, 1]
    skin = [0.85, 0.62, 0.45, 1]
    return obj("Girl", active=False, children=[
        visual("LegLeft", "box", [0.15, 0.2, 0.45, 1], (-0.13, 0.35, 0), (0.2, 0.7, 0.22)),
        visual("LegRight", "box", [0.15, 0.2, 0.45, 1], (0.13, 0.35, 0), (0.2, 0.7, 0.22)),
        visual("Shirt", "box", teal, (0, 1.0, 0), (0.55, 0.6, 0.32)),
        visual("Head", "sphere", skin, (0, 1.52, 0), 0.44),
        visual("Hair", "box", [0.2, 0.1, 0.05, 1], (0, 1.55, -0.12), (0.48, 0.5, 0.3)),
        visual("Cap", "cylinder", [0.95, 0.3, 0.2, 1], (0, 1.75, 0.03), (0.47, 0.1, 0.47)),
    ])


runner = obj("Player", tag="Player", comps=[
    {"type": "Animator", "controller": "runner", "avatar": "princess"},
    {"type": "Rigidbody", "isKinematic": True, "useGravity": False},
    {"type": "PlayerMovement"},
    {"type": "SwipeInput", "_MaxTime": 0.5, "_MinSwipeDist": 80},
    {"type": "_Player_PickUps", "shieldPrefab": "@Model/Shield", "_BoosterPrefab": "@Model/Booster",
     "magnetObject": "@Model/Magnet", "_Coin_Picker": "@CoinPicker"},
], children=[
    # The feet stand on the path's surface, 0.2 below the runner's pinned height.
    obj("Model", (0, -0.2, 0), children=[
        princess(),
        girl(),
        obj("Shield", (0, 1.0, 0), active=False, comps=[mesh("sphere", [0.3, 0.75, 1.0, 0.3], emissive=0.4)],
            scale=2.3),
        obj("Booster", (0, 0.9, -0.55), active=False, children=[
            visual("Flame", "cone", FIRE, (0, 0, -0.3), (0.45, 0.9, 0.45), rot=(-90, 0, 0), emissive=1,
                   flicker=0.7),
            visual("Glow", "sphere", FIRE_CORE, (0, 0, 0), 0.5, emissive=1),
        ]),
        obj("Magnet", (0, 2.35, 0), active=False, children=[
            visual("Ring", "torus", [0.85, 0.1, 0.1, 1], (0, 0, 0), (0.8, 0.8, 0.8), rot=(90, 0, 0), spin=120),
            visual("Pull", "sphere", [1.0, 0.3, 0.3, 0.2], (0, -1.3, 0.8), (5, 3, 5), emissive=0.2),
        ]),
    ]),
    obj("Body", tag="Player", comps=[box_trigger((0.8, 1.6, 0.8), (0, 0.8, 0))]),
    obj("CoinPicker", (0, 0.9, 0.6)),
])
write("runner", runner)

# ---------------------------------------------------------------- world
world = obj("World", comps=[{"type": "WorldBender"}], children=[
    obj("Path", comps=[
        {"type": "PathManager", "speed": 0, "chunks": ["template:" + s for s in SEGMENTS],
         "initial_Chunk": "template:segment_start"},
        {"type": "PathTurn", "currentDirection": 0},
    ]),
    obj("Roadside", (0, -9, 0), comps=[
        {"type": "ObjectHandler",
         "objectsToSpwn": ["template:road_fire", "template:road_coin", "template:road_lfire", "template:road_diamond",
                           "template:road_rfire", "template:road_coin", "template:road_devil",
                           "template:road_coconut", "template:road_coin"],
         "spwningTime": 3, "minRange": 70, "maxRange": 110}]),
    # Ends the roadside objects' trips behind the runner and the camera.
    obj("Boundary", (0, -7, -16), tag="Boundary", comps=[box_trigger((14, 10, 1))]),
    # Stepping off the path's side is a fall into the water.
    obj("WaterLeft", (-PATH_W / 2 - 0.4 - 2.5, -9, -3.2), comps=[box_trigger((5, 4, 40)), {"type": "DeathTrigger"}]),
    obj("WaterRight", (PATH_W / 2 + 0.4 + 2.5, -9, -3.2), comps=[box_trigger((5, 4, 40)), {"type": "DeathTrigger"}]),
    visual("Water", "plane", [0.12, 0.45, 0.75, 1], (0, -10.3, 120), (220, 1, 420), texture="water", tiling=40),
    obj("Sun", comps=[{"type": "Light", "direction": [-0.35, -1, 0.45], "intensity": 1.05}]),
])
write("world", world)
# The hazard layout, for tools that play the chain through (an autopilot script generator, say).
if len(sys.argv) > 2:
    with open(sys.argv[2], "w") as f:
        json.dump({"segments": SEGMENTS, "rows": LAYOUT}, f)
print("templates written to", OUT)
