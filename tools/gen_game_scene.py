#!/usr/bin/env python3
"""Writes assets/scenes/game.json: the managers, the camera, the two world templates and the whole UI canvas, with
the game around the run: settings, rewards, shops, characters, statistics, languages and consent."""
import json
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "scenes", "game.json")

# ---------- palette ----------
WHITE = [1, 1, 1, 1]
GOLD = [1.0, 0.84, 0.22, 1]
DIM = [0.03, 0.05, 0.10, 0.78]
CARD = [0.12, 0.16, 0.27, 0.97]
ROW = [0.18, 0.23, 0.37, 1]
BAR_BACK = [0.06, 0.08, 0.14, 0.9]
GREEN = [0.20, 0.70, 0.34, 1]
BLUE = [0.22, 0.50, 0.90, 1]
ORANGE = [0.96, 0.58, 0.14, 1]
RED = [0.86, 0.26, 0.26, 1]
PURPLE = [0.55, 0.35, 0.85, 1]
GREY = [0.45, 0.48, 0.55, 1]
TOPBAR = [0, 0, 0, 0.35]

LEFT, CENTER, RIGHT = 0, 1, 2


# ---------- helpers ----------
def obj(name, pos=None, comps=None, children=None, active=True, tag=None, **extra):
    o = {"name": name}
    if tag is not None:
        o["tag"] = tag
    if not active:
        o["active"] = False
    if pos is not None:
        o["position"] = [pos[0], pos[1], pos[2] if len(pos) > 2 else 0]
    o.update(extra)
    if comps:
        o["components"] = comps
    if children:
        o["children"] = children
    return o


def rect(w, h, px=None, py=None):
    c = {"type": "RectTransform", "width": w, "height": h}
    if px is not None:
        c["pivotX"] = px
    if py is not None:
        c["pivotY"] = py
    return c


def text(t, size=32, color=WHITE, align=CENTER):
    return {"type": "Text", "text": t, "fontSize": size, "color": color, "alignment": align}


def image(sprite="", color=WHITE, fill=None, raycast=None):
    c = {"type": "Image", "sprite": sprite, "color": color}
    if fill is not None:
        c["fillAmount"] = fill
    if raycast is not None:
        c["raycastTarget"] = raycast
    return c


def find(root, path):
    """The object at `path` ("A/B/C") below `root`."""
    node = root
    for name in path.split("/"):
        node = next(c for c in node["children"] if c["name"] == name)
    return node


def add_components(root, path, *comps):
    node = find(root, path) if path else root
    node.setdefault("components", []).extend(comps)


def bind(target, call, args=None):
    b = {"target": target, "call": call}
    if args is not None:
        b["args"] = args
    return b


def button(*bindings):
    return {"type": "Button", "onClick": list(bindings)}


ACT = {"type": "Activation"}
CLICK = bind("@_SoundManager", "_SoundManager.Play_ButtonClick_Sound")


def show(path):
    return bind(path, "Activation.Show")


def hide(path):
    return bind(path, "Activation.Hide")


def label(name, t, pos, w, h, size=32, color=WHITE, align=CENTER, active=True, backing=None):
    comps = [rect(w, h)]
    if backing is not None:
        comps.append(image("rounded", backing, raycast=False))
    comps.append(text(t, size, color, align))
    return obj(name, pos, comps, active=active)


PROMPT_BACKING = [0, 0, 0, 0.4]


def icon(name, sprite, pos, side, color=WHITE, active=True, raycast=None):
    return obj(name, pos, [rect(side, side), image(sprite, color, raycast=raycast)], active=active)


def push_button(name, caption, pos, w, h, color, bindings, size=40, sprite="rounded", children=None,
                active=True):
    comps = [rect(w, h), image(sprite, color)]
    if caption is not None:
        comps.append(text(caption, size))
    comps.append(button(*bindings))
    return obj(name, pos, comps, children, active=active)


def close_button(panel_path, pos=(300, 570), then=()):
    return push_button("CloseButton", None, pos, 84, 84, RED, [hide(panel_path), *then, CLICK], sprite="close")


# The shops can be opened from the store panel, which hides itself (and the main menu) on the way: closing one
# must leave a panel to go on from, so it returns to the main menu, as closing the store does.
BACK_TO_MENU = (show("@Canvas/MainMenu"),)


def full_panel(name, children, color=DIM, active=False, extra_comps=()):
    comps = [rect(720, 1280), image("", color)] + list(extra_comps)
    return obj(name, (360, 640), comps, children, active=active)


def card(name, pos, w, h, color=CARD, children=None):
    return obj(name, pos, [rect(w, h), image("rounded", color)], children)


def popup(name, path, message, buttons, card_h=380, title=None, extra=(), message_y=None):
    kids = []
    inner = []
    y = card_h / 2 - 70
    if title:
        inner.append(label("Title", title, (0, y), 480, 70, 48, GOLD))
        y -= 90
    inner.append(label("Message", message, (0, y - 10 if message_y is None else message_y), 460, 120, 34))
    kids.append(card("Card", (0, 0), 540, card_h, children=inner))
    kids.extend(buttons)
    kids.extend(extra)
    return full_panel(name, kids, extra_comps=[ACT])


# ---------- managers ----------
managers = [
    obj("OTAdsManager", comps=[{"type": "OTAdsManager"}]),
    obj("DataManager", comps=[{"type": "DataManager"}]),
    # The older preference wrapper; only the booster shop writes through it.
    obj("_DataManager", comps=[{"type": "_DataManager"}]),
]

# Store pages and the privacy addresses are settings of the scene, not constants of the code.
GAME_STORE_PAGE = "market://details?id=com.tiltrun.game"
DEVELOPER_STORE_PAGE = "https://play.google.com/store/apps/developer?id=TiltRunner"
PRIVACY_PAGE = "https://tiltrun.example/privacy"
PRIVACY_TEXT = "https://tiltrun.example/privacy.txt"

# The settings menu's fold-out buttons, in the order they unfold leftwards from the settings button.
SETTINGS_BUTTON_AT = (290, 470)
SETTINGS_STEP = 96
SETTINGS_ITEMS = ["SoundButton", "LikeButton", "MoreAppsButton", "LanguageButton", "PrivacyButton"]
SETTINGS = "@Canvas/MainMenu/SettingsMenu/"

game_manager = obj("_GameManager", comps=[{
    "type": "_GameManager",
    "_MainMenu": "@Canvas/MainMenu",
    "_GameOver": "@Canvas/GameOver",
    "_RateUsPanel": "@Canvas/RateUsPanel",
    "gameOverScorePanel": "@Canvas/GameOver/ScorePanel",
    "gameOverCountDownPanel": "@Canvas/GameOver/CountDownPanel",
    "_PauseMenu": "@Canvas/PauseMenu",
    "_HudMenu": "@Canvas/HUD",
    "_Store": "@Canvas/Store",
    "_UpgradeStore": "@Canvas/UpgradeStore",
    "_ExitPanel": "@Canvas/ExitPanel",
    "_ShowObjPanel": "@Canvas/MissionCompletePanel",
    "notEnoughCoinsPanel": "@Canvas/NotEnoughCoinsPanel",
    "adNotAvailablePanel": "@Canvas/AdNotAvailablePanel",
    "player": "@Player",
    "x2CoinsBtn": "@Canvas/GameOver/ScorePanel/DoubleCoinsButton",
    "_CheckPoint": "@_CheckPoint",
    "mainCanvas": "@Canvas",
    "girl": "@Player/Model/Girl",
    "princess": "@Player/Model/Princess",
    "playerAnimations": "@Player",
    "girlAnimtorController": "runner",
    "princessAnimtorController": "runner",
    "fashionGirlAnimtorController": "runner",
    "girlAvatar": "girl",
    "princessAvatar": "princess",
    "fashionGirlAvatar": "fashionGirl",
    "_SoundOnSprite": "sound_on",
    "_SoundOffSprite": "sound_off",
    "shieldPrefab": "@Player/Model/Shield",
    "magnetBar": "@Canvas/HUD/MagnetBar",
    "MagnetWall": "@Player/Model/Magnet",
    "PlayerInput": "@Player",
    "saveMeBG": "rounded",
    "gameOverBG": "",
    "nativeAdObjHome": "@Canvas/MainMenu/NativeAdArea",
    "NativeADGamePlay": "@Canvas/GameOver/NativeAdArea",
    "_SoundImage": SETTINGS + "SoundButton/Icon:Image",
    "allAnimators": [SETTINGS + name + ":MoveTransition" for name in SETTINGS_ITEMS],
    "rateUsUrl": GAME_STORE_PAGE,
    "moreAppsUrl": DEVELOPER_STORE_PAGE,
}])

timer = obj("Timer", comps=[{
    "type": "Timer",
    "timerText": "@Canvas/HUD/CountdownText",
    "Player": "@Player",
    "moreGamesBtn": "@Canvas/MainMenu/MoreGamesButton",
    "moreGamesImage1": "star",
    "moreGamesImage2": "heart",
    "SettingsPopup": "@Canvas/SettingsPopup",
    "GDPRPopup": "@Canvas/GDPRPopup",
    "AccetptButton": "@Canvas/GDPRPopup/AcceptButton",
    "AfterAccetpt": "@Canvas/GDPRPopup/Accepted",
    "OkButton": "@Canvas/GDPRPopup/OkButton",
    "AfterOk": "@Canvas/GDPRPopup/AfterOkButton",
    "hud": "@Canvas/HUD",
}])

sound = obj("_SoundManager", comps=[{
    "type": "_SoundManager",
    "_audioSource": "@_SoundManager/Effects",
    "BG_Source": "@_SoundManager/Music",
    "TickAudioSource": "@_SoundManager/Tick",
}], children=[
    obj("Effects", comps=[{"type": "AudioSource"}]),
    obj("Music", comps=[{"type": "AudioSource", "loop": True, "volume": 0.6}]),
    obj("Tick", comps=[{"type": "AudioSource"}]),
])

STATS = "@Canvas/StatsPanel/Rows"
score = obj("_ScoreManager", comps=[{
    "type": "_ScoreManager",
    "ScoreTextHud": "@Canvas/HUD/ScoreText",
    "CoinsTextHud": "@Canvas/HUD/CoinsText",
    "mainMenuTextCoins": "@Canvas/MainMenu/TopBar/CoinsText",
    "mainMenuHighScoreText": "@Canvas/MainMenu/TopBar/BestText",
    "DistanceTextHud": "@Canvas/HUD/DistanceText",
    "gameOverCountDownText": "@Canvas/GameOver/CountDownPanel/CountDownText",
    "total_Coins_Text_MainMenu": "@Canvas/UpgradeStore/Balance/CoinsText",
    "scoreText_GO": "@Canvas/GameOver/ScorePanel/ScoreRow/Value",
    "Distancetext_GO": "@Canvas/GameOver/ScorePanel/DistanceRow/Value",
    "Coins_Text_GO": "@Canvas/GameOver/ScorePanel/CoinsRow/Value",
    "HighScoreGO": "@Canvas/GameOver/ScorePanel/BestRow/Value",
    "gameOver_CountDownPanel_Coins_Text": "@Canvas/GameOver/CountDownPanel/CoinReviveButton/Price",
    "_InPanel": "@Canvas/HUD/MarkerIn",
    "_OutPanel": "@Canvas/HUD/MarkerOut",
    "DistancePopUp": "@Canvas/HUD/DistanceMarker",
    "Total_Coins": STATS + "/LifetimeCoins/Value",
    "Total_GamesPlayed": STATS + "/GamesPlayed/Value",
    "TotalDistanceCovered": STATS + "/LifetimeDistance/Value",
    "HighestScoreText": STATS + "/BestScore/Value",
    "BestDistanceText": STATS + "/BestDistance/Value",
    "highestCoinsText": STATS + "/BestCoins/Value",
    "BestScoreText": "@Canvas/HUD/NewBest",
}])

# The 24 missions in the order of ObjectiveManager's list, with the wording the mission screen shows.
MISSIONS = [
    "Run 500 m", "Collect 100 coins in a run", "Score 25000 points in a run",
    "Run 1000 m", "Collect 500 coins in a run", "Score 50000 points in a run",
    "Run 2000 m", "Pick up 2 magnets in a run", "Pick up 2 big diamonds in a run",
    "Collect 1000 coins in a run", "Run 3000 m", "Score 100000 points in a run",
    "Pick up 5 magnets in a run", "Pick up 5 big diamonds in a run", "Score 200000 points in a run",
    "Pick up 7 big diamonds in a run", "Collect 1500 coins in a run", "Run 4000 m",
    "Pick up 7 magnets in a run", "Score 400000 points in a run", "Pick up 10 big diamonds in a run",
    "Collect 2000 coins in a run", "Collect 2500 coins in a run", "Pick up 10 magnets in a run",
]
assert len(MISSIONS) == 24

objectives = obj("ObjectiveManager", comps=[{
    "type": "ObjectiveManager",
    "showUpToggle": ["@Canvas/MissionCompletePanel/Slot%d" % i for i in range(3)],
    "_ListOfObjectives": ["@Canvas/Missions/List/Mission%02d" % i for i in range(24)],
}])

UP = "@Canvas/UpgradeStore/"
store = obj("_StoreManagers", comps=[{
    "type": "_StoreManagers",
    "validBuyMagnetCoins": 700, "validBuyShieldCoins": 700,
    "validBuyFireEmojiCoins": 700, "validBuyDoubleCoinsDis": 700,
    "SMT_Value": 0, "SFET_Value": 0, "SST_Value": 0, "SDCD_value": 0,
    "MagnetBar": UP + "Magnet/Bar/Fill",
    "ShieldBar": UP + "Shield/Bar/Fill",
    "fireBar": UP + "Booster/Bar/Fill",
    "DoubleCoinsBar": UP + "DoubleCoins/Bar/Fill",
    "magnetPowerUpBuyCoinsText": UP + "Magnet/BuyButton/Price",
    "shieldPowerUpBuyCoinsText": UP + "Shield/BuyButton/Price",
    "speedPowerUpBuyCoinsText": UP + "Booster/BuyButton/Price",
    "doubleCoinsPowerUpBuyCoinsText": UP + "DoubleCoins/BuyButton/Price",
    "_Store": "@Canvas/NotEnoughCoinsNotice",
    "_UpgradeStore": "@Canvas/UpgradeStore",
}])

tutorial = obj("TutorialManager", comps=[{
    "type": "TutorialManager",
    "upArrow": "@Canvas/HUD/Tutorial/SwipeUp",
    "DownArrow": "@Canvas/HUD/Tutorial/SwipeDown",
    "LeftRight": "@Canvas/HUD/Tutorial/Tilt",
}])

checkpoint = obj("_CheckPoint", (0, -8.8, -3.2))

# Behind and above the runner, looking down the path; x follows the runner's steering part of the way.
camera = obj("Main Camera", (0, -5.5, -11), comps=[{
    "type": "Camera",
    "fieldOfView": 60, "near": 0.3, "far": 450,
    "fogStart": 140, "fogEnd": 430,
    "target": "@Player",
    "offset": [0, 3.3, -7.8],
    "lookAt": [0, 0.3, 4.5],
    "followX": 0.6,
}])

world = obj("World", template="world")
player = obj("Player", (0, -8.8, -3.2), active=False, template="runner", comps=[{
    "type": "_Player_PickUps",
    "magnetBar": "@Canvas/HUD/MagnetBar",
    "handCue": "@Canvas/HUD/HandCue",
    "fillBarImage": "@Canvas/HUD/PowerBar/Fill",
    "BarCompleted": "@Canvas/HUD/PowerBadge",
    "powerUpText": "@Canvas/HUD/PowerUpText",
    "fillBarEmpty": "",
    "fillBarCompleted": "rounded",
}])

# ---------- UI ----------
# Every panel sits at the screen centre (360, 640) and spans the 720 x 1280 reference screen; its children are
# placed relative to that centre. The bottom 110 pixels belong to the ad banner, the native-ad areas sit above it.

def settings_item(name, sprite, k, bindings, caption=None):
    """A fold-out button: a round button with a white icon (or caption), folded in under the settings button and
    folded out k steps to its left."""
    x, y = SETTINGS_BUTTON_AT
    home = [x, y, 0]
    out = [x - SETTINGS_STEP * k, y, 0]
    kids = [icon("Icon", sprite, (0, 0), 52, WHITE, raycast=False)] if sprite else None
    item = push_button(name, caption, (x, y), 84, 84, BLUE, bindings, size=34, sprite="circle", children=kids)
    item["components"].append({"type": "MoveTransition", "from": home, "to": out, "duration": 0.3})
    return item


def side_button(name, caption, sprite, pos, color, bindings):
    """A small menu button beside the main column: an icon over a one-word caption."""
    return push_button(name, None, pos, 130, 110, color, bindings, children=[
        icon("Icon", sprite, (0, 16), 52, WHITE, raycast=False),
        label("Caption", caption, (0, -34), 126, 34, 24),
    ])


FOLD_IN = bind("@_GameManager", "_GameManager.SetIDleButton")

# The fold-out buttons come before the settings button in the list, so the settings button is drawn on top of them
# and takes the touches while they are folded in under it.
settings_menu = obj("SettingsMenu", (0, 0), children=[
    settings_item("SoundButton", "sound_on", 1, [bind("@_GameManager", "_GameManager.Sound")]),
    settings_item("LikeButton", "heart", 2, [bind("@_GameManager", "_GameManager.LikeUsButton"), CLICK]),
    settings_item("MoreAppsButton", "diamond", 3, [bind("@_GameManager", "_GameManager.MoreAppsButton"), CLICK]),
    settings_item("LanguageButton", None, 4, [show("@Canvas/LanguageMenu"), FOLD_IN, CLICK], caption="Aa"),
    settings_item("PrivacyButton", "shield", 5, [
        bind("@Timer", "Timer.OnWithdrawButtonClicked"),
        bind("@GDPR", "GDPR_InitializeOnGameStart.OnGDRPClicked"), FOLD_IN, CLICK,
    ]),
])
assert [c["name"] for c in settings_menu["children"]] == SETTINGS_ITEMS

main_menu = obj("MainMenu", (360, 640), [rect(720, 1280), ACT, {"type": "OnEnableBannerShow"}], [
    obj("TopBar", (0, 590), [rect(720, 100), image("", TOPBAR)], [
        icon("CoinIcon", "coin", (-315, 0), 56, GOLD),
        label("CoinsText", "0", (-165, 0), 220, 60, 40, WHITE, LEFT),
        icon("BestIcon", "star", (95, 0), 56, GOLD),
        label("BestText", "0", (245, 0), 220, 60, 40, WHITE, LEFT),
    ]),
    push_button("MoreGamesButton", None, (-290, 470), 92, 92, PURPLE,
                [show("@Canvas/MoreGamesPanel"), CLICK], sprite="star"),
    settings_menu,
    # The settings button's own handler plays the click.
    push_button("SettingsButton", None, SETTINGS_BUTTON_AT, 92, 92, WHITE,
                [bind("@_GameManager", "_GameManager.SettingsButtonOnPress")], sprite="settings"),
    # Both in the sky, above the horizon (250 below the centre), so that the path's far end never shows between
    # the letters; two lines of a longer language still clear the title and the sea.
    label("Title", "TILT RUNNER", (0, 370), 680, 120, 84, GOLD),
    label("Subtitle", "tilt to steer - swipe to jump and slide", (0, 290), 680, 50, 28),
    # Ads and the rate-us count first, then the run; leaving the menu folds the settings in.
    push_button("PlayButton", "PLAY", (0, 80), 380, 150, GREEN, [
        bind("@_GameManager", "_GameManager.PlayBtnCallBack"),
        bind("@_GameManager", "_GameManager.PlayGame"),
        FOLD_IN,
        hide("@Canvas/MainMenu"),
        show("@Canvas/HUD"),
    ], size=68),
    push_button("UpgradesButton", "UPGRADES", (0, -90), 380, 94, BLUE,
                [show("@Canvas/UpgradeStore"), CLICK]),
    push_button("MissionsButton", "MISSIONS", (0, -200), 380, 94, ORANGE,
                [show("@Canvas/Missions"), CLICK]),
    push_button("StatsButton", "STATISTICS", (0, -310), 380, 94, PURPLE,
                [show("@Canvas/StatsPanel"), CLICK]),
    # Beside the column: the free-coins video offer and the characters on the left, the shops on the right.
    side_button("FreeCoinsButton", "FREE", "play", (-280, 80), GOLD, [
        bind("@_GameManager", "_GameManager.VideoRewardBtnCallBack"),
        show("@Canvas/FreeCoinsDialog"), FOLD_IN, CLICK,
    ]),
    side_button("CharactersButton", "RUNNERS", "heart", (-280, -90), RED, [
        show("@Canvas/CharacterPanel"),
        bind("@Canvas/CharacterPanel/Cards", "MoveTransition.PlayForward"), FOLD_IN, CLICK,
    ]),
    side_button("StoreButton", "Store", "coin", (280, 80), ORANGE, [show("@Canvas/Store"), FOLD_IN, CLICK]),
    side_button("BoostersButton", "BOOST", "bolt", (280, -90), GREEN, [
        show("@Canvas/BoosterShop"), FOLD_IN, CLICK,
    ]),
    obj("NativeAdArea", (0, -440), [rect(600, 160)]),
])

hud = obj("HUD", (360, 640), [rect(720, 1280), {"type": "CanvasGroup"}, ACT], [
    obj("TopBar", (0, 590), [rect(720, 100), image("", TOPBAR, raycast=False)]),
    icon("CoinIcon", "coin", (-320, 590), 50, GOLD, raycast=False),
    label("CoinsText", "0", (-190, 590), 200, 60, 40, WHITE, LEFT),
    label("ScoreText", "0", (0, 598), 300, 64, 48, WHITE),
    label("DistanceText", "0 m", (0, 548), 300, 40, 30, GOLD),
    # Captions beside the two numbers (the localised texts; the numbers themselves are the score manager's).
    label("ScoreLabel", "Score", (175, 598), 130, 34, 22, [0.8, 0.85, 1, 1], LEFT),
    label("DistanceLabel", "Distance", (175, 548), 130, 34, 22, [0.8, 0.85, 1, 1], LEFT),
    push_button("PauseButton", None, (310, 590), 80, 80, WHITE, [
        bind("@_GameManager", "_GameManager.PauseGame"),
        show("@Canvas/PauseMenu"),
    ], sprite="pause"),
    obj("PowerBar", (0, 470), [rect(420, 34), image("", BAR_BACK, raycast=False)], [
        obj("Fill", (0, 0), [rect(410, 24), image("", GOLD, fill=0, raycast=False)]),
        icon("Icon", "bolt", (-240, 0), 54, GOLD, raycast=False),
    ]),
    push_button("PowerBadge", "TAP!", (285, 470), 110, 70, ORANGE,
                [bind("@Player", "_Player_PickUps.TapToGetPower")], size=34, active=False),
    icon("HandCue", "arrow_up", (285, 385), 64, WHITE, active=False, raycast=False),
    obj("MagnetBar", (-260, 385), [rect(170, 60), image("rounded", [0.75, 0.12, 0.12, 0.85], raycast=False)], [
        icon("Icon", "magnet", (-50, 0), 46, WHITE, raycast=False),
        label("Label", "MAGNET", (25, 0), 110, 40, 22),
    ], active=False),
    label("NewBest", "NEW BEST!", (0, 390), 500, 70, 54, GOLD, active=False),
    label("DistanceMarker", "500 m", (0, 860), 400, 90, 72, GOLD),
    obj("MarkerIn", (0, 290)),
    obj("MarkerOut", (0, 860)),
    label("PowerUpText", "", (0, -300), 640, 80, 50, GOLD, active=False),
    label("CountdownText", "3", (0, -20), 400, 220, 170, WHITE, active=False),
    # Tutorial prompts: jump and slide above the path ahead, tilt on both sides of the runner.
    obj("Tutorial", (0, 0), children=[
        obj("SwipeUp", (0, 270), [rect(120, 120), image("arrow_up", WHITE, raycast=False)], [
            label("Label", "SWIPE UP TO JUMP", (0, -95), 500, 64, 38, backing=PROMPT_BACKING)], active=False),
        obj("SwipeDown", (0, 270), [rect(120, 120), image("arrow_down", WHITE, raycast=False)], [
            label("Label", "SWIPE DOWN TO SLIDE", (0, -95), 500, 64, 38, backing=PROMPT_BACKING)], active=False),
        obj("Tilt", (0, -120), children=[
            icon("Left", "arrow_left", (-220, 0), 120, WHITE, raycast=False),
            icon("Right", "arrow_right", (220, 0), 120, WHITE, raycast=False),
            label("Label", "TILT TO STEER", (0, -150), 420, 64, 38, backing=PROMPT_BACKING)], active=False),
    ]),
], active=False)

pause_menu = full_panel("PauseMenu", [
    card("Card", (0, -40), 560, 720),
    label("Title", "PAUSED", (0, 230), 480, 90, 68, GOLD),
    push_button("ResumeButton", "RESUME", (0, 70), 380, 120, GREEN, [
        bind("@_GameManager", "_GameManager.ResumeGame"),
        hide("@Canvas/PauseMenu"),
    ], size=48),
    push_button("MenuButton", "MENU", (0, -90), 380, 120, BLUE, [
        bind("@_GameManager", "_GameManager.ReturnToMainMenu"),
        hide("@Canvas/PauseMenu"),
    ], size=48),
    # A new run from the start, as the results' retry.
    push_button("RestartButton", "RESTART", (0, -250), 380, 120, ORANGE, [
        bind("@_GameManager", "_GameManager.Retry"),
        hide("@Canvas/PauseMenu"),
    ], size=48),
], extra_comps=[ACT])


def result_row(name, caption, y):
    return obj(name, (0, y), [rect(560, 80), image("", ROW, raycast=False)], [
        label("Label", caption, (-130, 0), 260, 60, 34, [0.8, 0.85, 1, 1], LEFT),
        label("Value", "0", (130, 0), 260, 60, 44, WHITE, RIGHT),
    ])


game_over = full_panel("GameOver", [
    # Child 0: the background whose sprite the flow switches between the revive offer and the results.
    obj("Background", (0, 150), [rect(660, 960), image("rounded", CARD, raycast=False)]),
    obj("CountDownPanel", (0, 0), children=[
        label("Title", "CONTINUE?", (0, 520), 600, 90, 68, GOLD),
        label("CountDownText", "5", (0, 330), 400, 240, 200, WHITE),
        push_button("CoinReviveButton", None, (0, 110), 460, 120, GOLD, [
            bind("@_GameManager", "_GameManager.gameOverCountDownPanelCoinRetryBtnCallBack"),
        ], children=[
            label("Label", "REVIVE", (-90, 0), 220, 70, 46, [0.15, 0.1, 0, 1]),
            icon("CoinIcon", "coin", (65, 0), 56, [1, 0.95, 0.6, 1]),
            label("Price", "100", (162, 0), 120, 70, 44, [0.15, 0.1, 0, 1], LEFT),
        ]),
        push_button("VideoReviveButton", None, (0, -40), 460, 120, BLUE, [
            bind("@_GameManager", "_GameManager.gameOverCountDownPanelAdRetryBtnCallBack"),
            bind("@Canvas/GameOver/CountDownPanel/VideoReviveButton",
                 "RevivePlayer_RewardedScript.RevivePlayer_Reward"),
        ], children=[
            icon("PlayIcon", "play", (-165, 0), 60, WHITE),
            label("Label", "WATCH VIDEO", (35, 0), 320, 70, 42),
        ]),
    ]),
    # The rewarded-video dispatcher listens only while the results are shown, so it never grants beside the revive
    # button's own reward component.
    obj("ScorePanel", (0, 0), [{
        "type": "RewardedVideo", "AllowObject": True,
        "Reward_Dialogue": "@Canvas/GameOver/ScorePanel/DoubleCoinsButton",
        "RewardedVideoNotAvailablePopUp": "@Canvas/AdNotAvailablePanel",
    }], children=[
        label("Title", "GAME OVER", (0, 540), 600, 90, 72, GOLD),
        result_row("ScoreRow", "SCORE", 420),
        result_row("DistanceRow", "DISTANCE", 325),
        result_row("CoinsRow", "COINS", 230),
        result_row("BestRow", "BEST", 135),
        push_button("DoubleCoinsButton", "x2 COINS", (0, 10), 460, 110, ORANGE, [
            bind("@_GameManager", "_GameManager.gameOverScorePanel2xBtnCallBack"),
            bind("@Canvas/GameOver/ScorePanel", "RewardedVideo.OnRewardedClick"),
        ], size=46, active=False),
        push_button("RetryButton", "RETRY", (-120, -150), 230, 120, GREEN, [
            bind("@_GameManager", "_GameManager.Retry"),
        ], size=46),
        push_button("MenuButton", "MENU", (120, -150), 230, 120, BLUE, [
            bind("@_GameManager", "_GameManager.ReturnToMainMenu"),
            bind("@_GameManager", "_GameManager.HideNativeAd"),
            bind("@_GameManager", "_GameManager.ShowNativeAdsCallback"),
        ], size=46),
        push_button("StoreButton", "STORE", (0, -290), 230, 100, ORANGE, [
            bind("@_GameManager", "_GameManager.HideNativeAd"),
            bind("@Canvas/CharacterPanel", "Character_Selection.GoToStoreBtnCallBack"),
        ], size=40),
    ], active=False),
    # Last: the game-over screen's native ad is drawn over the panel and under every popup opened above it.
    obj("NativeAdArea", (0, -440), [rect(600, 160)]),
], extra_comps=[ACT])
add_components(game_over, "CountDownPanel/VideoReviveButton", {
    "type": "RevivePlayer_RewardedScript",
    "RevivePlayer_Dialogue": "@Canvas/GameOver/CountDownPanel",
    "RewardedVideoNotAvailablePopUp": "@Canvas/AdNotAvailablePanel",
})


# A mission's tick shows progress the game keeps; a finger must not flip it.
READ_ONLY = {"type": "CanvasGroup", "interactable": False}


def show_up_slot(i):
    return obj("Slot%d" % i, (0, 120 - 90 * i), [rect(520, 76), {"type": "Toggle"}, READ_ONLY], [
        label("Text", "", (30, 0), 440, 60, 36, WHITE, LEFT),
    ], active=False)


mission_complete = full_panel("MissionCompletePanel", [
    card("Card", (0, 40), 600, 560),
    label("Title", "MISSION COMPLETE", (0, 250), 560, 80, 52, GOLD),
    show_up_slot(0), show_up_slot(1), show_up_slot(2),
    push_button("CloseButton", "OK", (0, -170), 260, 100, GREEN, [
        bind("@_GameManager", "_GameManager.ShowMissionCloseAd"),
        hide("@Canvas/MissionCompletePanel"),
        CLICK,
    ], size=46),
], extra_comps=[ACT])

# Shared by the coin revive and the girl's price; its buttons are the character panel's, which exists (hidden) from
# the start.
not_enough_revive = popup("NotEnoughCoinsPanel", "@Canvas/NotEnoughCoinsPanel", "Not enough coins", [
    push_button("OkButton", "OK", (0, -110), 240, 90, GREEN, [
        bind("@Canvas/CharacterPanel", "Character_Selection.BackBtnCallBack"),
        hide("@Canvas/NotEnoughCoinsPanel"), CLICK,
    ]),
    push_button("StoreButton", "GET COINS", (0, -215), 300, 90, ORANGE, [
        bind("@Canvas/CharacterPanel", "Character_Selection.GoToStoreBtnCallBack"), CLICK,
    ]),
], card_h=540, extra=[icon("CoinIcon", "coin", (0, 150), 90, GOLD)], message_y=40)


def mission_row(i):
    return obj("Mission%02d" % i, (0, 470 - 40 * i), [rect(620, 38), {"type": "Toggle", "isOn": False}, READ_ONLY], [
        label("Label", MISSIONS[i], (30, 0), 560, 36, 26, WHITE, LEFT),
    ])


missions = full_panel("Missions", [
    label("Title", "MISSIONS", (0, 570), 500, 90, 64, GOLD),
    close_button("@Canvas/Missions"),
    obj("Card", (0, 10), [rect(660, 990), image("", CARD, raycast=False)]),
    obj("List", (0, 0), children=[mission_row(i) for i in range(24)]),
], color=[0.05, 0.07, 0.13, 0.96], extra_comps=[ACT, {"type": "Missions"}])


def stat_row(name, caption, y):
    return obj(name, (0, y), [rect(600, 84), image("", ROW, raycast=False)], [
        label("Label", caption, (-135, 0), 300, 60, 32, [0.8, 0.85, 1, 1], LEFT),
        label("Value", "0", (150, 0), 260, 60, 40, WHITE, RIGHT),
    ])


stats = full_panel("StatsPanel", [
    label("Title", "STATISTICS", (0, 570), 560, 90, 64, GOLD),
    close_button("@Canvas/StatsPanel"),
    label("LifetimeHeader", "LIFETIME", (0, 465), 600, 60, 38, GOLD),
    label("BestHeader", "BEST RUNS", (0, 105), 600, 60, 38, GOLD),
    obj("Rows", (0, 0), children=[
        stat_row("LifetimeCoins", "COINS COLLECTED", 380),
        stat_row("GamesPlayed", "GAMES PLAYED", 280),
        stat_row("LifetimeDistance", "METRES RUN", 180),
        stat_row("BestScore", "BEST SCORE", 20),
        stat_row("BestDistance", "BEST RUN (M)", -80),
        stat_row("BestCoins", "MOST COINS", -180),
    ]),
    push_button("BackButton", "BACK", (0, -360), 300, 100, BLUE, [hide("@Canvas/StatsPanel"), CLICK]),
], color=[0.05, 0.07, 0.13, 0.96], extra_comps=[ACT])


# The store screen's upgrade hooks (StoreManager, on the store panel) ride along with the upgrade store's buttons.
UPGRADE_HOOKS = {"BuyMagnet": "UpgradeMagnet", "BuyShield": "UpgradeShield", "BuyFireEmoji": "UpgradeSpeedBooster",
                 "BuyDoubleCoins": "UpgradeDoubleCoins"}


def upgrade_row(name, caption, sprite, y, buy):
    return obj(name, (0, y), [rect(660, 196), image("", ROW, raycast=False)], [
        icon("Icon", sprite, (-255, 20), 96, GOLD, raycast=False),
        label("Name", caption, (-20, 50), 340, 56, 40, WHITE, LEFT),
        obj("Bar", (-20, -25), [rect(340, 30), image("", BAR_BACK, raycast=False)], [
            obj("Fill", (0, 0), [rect(332, 22), image("", GREEN, fill=0, raycast=False)]),
        ]),
        push_button("BuyButton", None, (235, -10), 160, 110, GOLD, [
            bind("@_StoreManagers", "_StoreManagers." + buy),
            bind("@Canvas/Store", "StoreManager." + UPGRADE_HOOKS[buy]), CLICK,
        ], children=[
            icon("CoinIcon", "coin", (-48, 0), 44, [1, 0.95, 0.6, 1]),
            label("Price", "700", (28, 0), 100, 60, 36, [0.15, 0.1, 0, 1], LEFT),
        ]),
    ])


upgrade_store = full_panel("UpgradeStore", [
    label("Title", "UPGRADES", (0, 570), 500, 90, 64, GOLD),
    close_button("@Canvas/UpgradeStore", then=BACK_TO_MENU),
    obj("Balance", (0, 470), [rect(360, 70), image("rounded", TOPBAR, raycast=False)], [
        icon("CoinIcon", "coin", (-130, 0), 52, GOLD, raycast=False),
        label("CoinsText", "0", (30, 0), 260, 60, 42, WHITE, LEFT),
    ]),
    upgrade_row("Magnet", "MAGNET", "magnet", 320, "BuyMagnet"),
    upgrade_row("Shield", "SHIELD", "shield", 100, "BuyShield"),
    upgrade_row("Booster", "SPEED BOOSTER", "bolt", -120, "BuyFireEmoji"),
    upgrade_row("DoubleCoins", "DOUBLE COINS", "coin", -340, "BuyDoubleCoins"),
    push_button("BackButton", "BACK", (0, -490), 300, 80, BLUE, [hide("@Canvas/UpgradeStore"), *BACK_TO_MENU, CLICK]),
], color=[0.05, 0.07, 0.13, 0.96], extra_comps=[ACT])

# Shown by the upgrade store for half a second when the balance is short.
# The upgrade store hides it after 0.5 s of game time; it also hides itself after 3 real seconds, as game time
# stands still during a pause.
not_enough_notice = obj("NotEnoughCoinsNotice", (360, 640), [
    rect(500, 140), image("rounded", RED), ACT,
    {"type": "AutoDisableDialogue", "DialogueToDisable": "@Canvas/NotEnoughCoinsNotice", "timeToDisable": 3},
], [
    label("Text", "Not enough coins", (0, 0), 460, 80, 44),
], active=False)

# The store: the way to every shop and to free coins; the back key leads from it to the upgrade store. It is also
# where the not-enough-coins panel sends the player, from the results as well, so leaving it shows the main menu.
store_panel = full_panel("Store", [
    label("Title", "STORE", (0, 570), 500, 90, 64, GOLD),
    push_button("CloseButton", None, (300, 570), 84, 84, RED, [
        bind("@Canvas/Store", "Store.StoreBackclick"), hide("@Canvas/Store"), show("@Canvas/MainMenu"), CLICK,
    ], sprite="close"),
    push_button("FreeCoinsButton", None, (0, 200), 460, 130, GOLD, [
        bind("@Canvas/Store", "Store.ShowAds"),
        bind("@_GameManager", "_GameManager.VideoRewardBtnCallBack"),
        show("@Canvas/FreeCoinsDialog"), CLICK,
    ], children=[
        icon("PlayIcon", "play", (-165, 0), 60, [0.15, 0.1, 0, 1]),
        label("Label", "+100 FREE", (40, 0), 320, 70, 44, [0.15, 0.1, 0, 1]),
    ]),
    push_button("UpgradesButton", "UPGRADES", (0, 0), 380, 110, BLUE,
                [hide("@Canvas/Store"), show("@Canvas/UpgradeStore"), CLICK]),
    push_button("BoostersButton", "BOOSTERS", (0, -130), 380, 110, GREEN,
                [hide("@Canvas/Store"), show("@Canvas/BoosterShop"), CLICK]),
    push_button("RunnersButton", "RUNNERS", (0, -260), 380, 110, RED, [
        hide("@Canvas/Store"), show("@Canvas/CharacterPanel"),
        bind("@Canvas/CharacterPanel/Cards", "MoveTransition.PlayForward"), CLICK,
    ]),
], color=[0.05, 0.07, 0.13, 0.96], extra_comps=[ACT, {"type": "Store"}, {
    "type": "StoreManager", "upgrades": "@Canvas/UpgradeStore", "store": "@Canvas/Store",
}])

more_games = full_panel("MoreGamesPanel", [
    card("Card", (0, 40), 580, 520),
    label("Title", "MORE GAMES", (0, 230), 520, 80, 56, GOLD),
    push_button("GameButton", "TILT RUNNER", (0, 60), 420, 110, GREEN, [
        bind("@Canvas/MoreGamesPanel", "MoreGames.GameClicked", ["com.tiltrun.game"]), CLICK,
    ]),
    push_button("CrossButton", None, (250, 260), 84, 84, RED,
                [bind("@Canvas/MoreGamesPanel", "MoreGames.OnMoreGamesCross"), CLICK], sprite="close"),
], extra_comps=[{"type": "MoreGames"}, ACT])

# Neither answer is kept: the popup comes back every fifth play.
rate_us = popup("RateUsPanel", "@Canvas/RateUsPanel", "Enjoying the game?\nRate us in the store!", [
    push_button("YesButton", "RATE NOW", (0, -10), 300, 90, GREEN,
                [bind("@_GameManager", "_GameManager.RateUsYesBtnCallBack"), CLICK]),
    push_button("LaterButton", "LATER", (0, -110), 240, 90, BLUE,
                [bind("@_GameManager", "_GameManager.RateUsNoBtnCallBack"), CLICK]),
], card_h=480, title="RATE US", message_y=80)

# The flow controller hides it 1 s after showing it; the reward components show it without a timer, so it hides itself
# 3 real seconds after any showing as well (also during a pause).
ad_not_available = popup("AdNotAvailablePanel", "@Canvas/AdNotAvailablePanel", "No video available\nright now", [
    push_button("OkButton", "OK", (0, -110), 240, 90, GREEN, [hide("@Canvas/AdNotAvailablePanel"), CLICK]),
], card_h=360)
add_components(ad_not_available, "", {
    "type": "AutoDisableDialogue", "DialogueToDisable": "@Canvas/AdNotAvailablePanel", "timeToDisable": 3,
})

exit_panel = popup("ExitPanel", "@Canvas/ExitPanel", "Leaving already?", [
    push_button("YesButton", "QUIT", (0, -10), 240, 90, RED, [CLICK, bind("@_GameManager", "_GameManager.GameExit")]),
    push_button("StayButton", "STAY", (0, -110), 240, 90, GREEN, [hide("@Canvas/ExitPanel"), CLICK]),
], card_h=460, title="EXIT", message_y=70)

# The privacy popup of the settings: yes reopens the ads consent popup at its first step (and tells the ads SDK that
# consent is withdrawn until it is confirmed again); the data button opens the stand-alone consent dialog.
settings_popup = popup("SettingsPopup", "@Canvas/SettingsPopup",
                       "Review your choice about\npersonalised ads?", [
    push_button("YesButton", "YES", (-120, -110), 200, 90, GREEN, [
        bind("@Timer", "Timer.OnSettingsYesClicked"),
        bind("@GDPR", "GDPR_InitializeOnGameStart.OnGDRPSettingsYesClicked"), CLICK,
    ]),
    push_button("NoButton", "NO", (120, -110), 200, 90, RED, [
        bind("@Timer", "Timer.OnSettingsNoClicked"),
        bind("@GDPR", "GDPR_InitializeOnGameStart.OnGDRPSettingsNoClicked"), CLICK,
    ]),
    push_button("DataButton", "Data and tracking", (0, -205), 340, 60, BLUE,
                [hide("@Canvas/SettingsPopup"), show("@Canvas/ConsentDialog"), CLICK], size=28),
], card_h=500, title="PRIVACY", message_y=60)

# The consent popup of the game scene: accept first, then OK confirms (stored, and the ads SDK initialised with
# consent) and closes it.
gdpr = full_panel("GDPRPopup", [
    card("Card", (0, 40), 620, 720),
    label("Title", "YOUR PRIVACY", (0, 320), 560, 80, 54, GOLD),
    label("Message", "We use your data to show you\npersonalised ads and to\nimprove the game.\n"
                     "Please confirm to continue.", (0, 150), 560, 220, 32),
    push_button("AcceptButton", "I ACCEPT", (0, -40), 380, 100, BLUE, [
        bind("@Canvas/GDPRPopup", "GDRPPopupCallbacks.IAcceptedButtonClicked"), CLICK,
    ], children=[], size=40),
    obj("Accepted", (0, -40), [rect(380, 100), image("rounded", [0.16, 0.45, 0.25, 1]), text("ACCEPTED", 40), ACT],
        [icon("Check", "check", (-150, 0), 56, WHITE)], active=False),
    obj("OkButton", (0, -190), [rect(260, 100), image("rounded", GREY), text("OK", 44), ACT]),
    push_button("AfterOkButton", "OK", (0, -190), 260, 100, GREEN,
                [CLICK, bind("@Canvas/GDPRPopup", "GDRPPopupCallbacks.AfterOkButtonClicked")], size=44, active=False),
    push_button("PrivacyButton", "Privacy policy", (0, -285), 320, 60, GREY,
                [bind("@Canvas/GDPRPopup", "GDRPPopupCallbacks.OnPrivacyButtonClicked"), CLICK], size=28),
], color=[0.03, 0.05, 0.10, 0.9], extra_comps=[ACT, {
    "type": "GDRPPopupCallbacks",
    "IAccetptedButton": "@Canvas/GDPRPopup/AcceptButton",
    "IAcceptedDoneButton": "@Canvas/GDPRPopup/Accepted",
    "OkButton": "@Canvas/GDPRPopup/OkButton",
    "AfterOkButton": "@Canvas/GDPRPopup/AfterOkButton",
    "URL_PrivacyPolicy": PRIVACY_PAGE,
}])
# The accept button and the OK buttons are switched by bindings, so they carry Activation too.
for child in gdpr["children"]:
    if child["name"] in ("AcceptButton", "AfterOkButton"):
        child["components"].append(dict(ACT))

# ---------- the game around the run ----------

# Character panel. The princess comes in three looks (textures of her dress; the dress colour tints them), the girl is
# bought once for 5000 coins and then chosen for free. Her card starts locked; Character_Selection swaps the two
# faces whenever the panel is shown. The cards slide in at the panel's first showing; Character_Selection switches
# the slide off 6 s later.
PRINCESS_LOOKS = [("Pink", "PINK", [0.95, 0.45, 0.7, 1], ""),
                  ("Stripes", "STRIPES", [0.95, 0.6, 0.8, 1], "stripes"),
                  ("Checks", "CHECKS", [0.85, 0.45, 0.75, 1], "checker")]
CARDS_IN = [0, 0, 0]
CARDS_OUT = [0, -1100, 0]
CP = "@Canvas/CharacterPanel"


def princess_card(i, name, caption, color):
    return push_button("Princess" + name, None, (-220 + 220 * i, 250), 200, 260, ROW, [
        bind(CP, "Character_Selection.CurrentPlayerSelected", [i]), CLICK,
    ], children=[
        icon("Icon", "circle", (0, 40), 120, color, raycast=False),
        label("Caption", caption, (0, -85), 190, 50, 32),
    ])


girl_card = push_button("Girl", None, (0, -170), 460, 320, ROW, [
    bind(CP, "Character_Selection.CurrentPlayerSelected", [4]), CLICK,
], children=[
    icon("Icon", "star", (0, 85), 110, [0.35, 0.75, 1, 1], raycast=False),
    label("Note", "Every coin counts twice", (0, -5), 440, 50, 30),
    obj("Locked", (0, -95), [rect(260, 70), image("rounded", GOLD, raycast=False)], [
        icon("CoinIcon", "coin", (-70, 0), 50, [1, 0.95, 0.6, 1], raycast=False),
        label("Price", "5000", (35, 0), 150, 60, 40, [0.15, 0.1, 0, 1], LEFT),
    ]),
    obj("Unlocked", (0, -95), [rect(260, 70), image("rounded", GREEN, raycast=False)], [
        icon("Check", "check", (-80, 0), 50, WHITE, raycast=False),
        label("Label", "OWNED", (25, 0), 170, 60, 40, WHITE, LEFT),
    ], active=False),
])

character_panel = full_panel("CharacterPanel", [
    label("Title", "RUNNERS", (0, 570), 500, 90, 64, GOLD),
    close_button(CP, then=BACK_TO_MENU),
    obj("Cards", tuple(CARDS_OUT), [{"type": "MoveTransition", "from": CARDS_OUT, "to": CARDS_IN, "duration": 0.4}], [
        label("PrincessTitle", "PRINCESS", (0, 430), 500, 70, 46, WHITE),
    ] + [princess_card(i, name, caption, color) for i, (name, caption, color, _) in enumerate(PRINCESS_LOOKS)] + [
        label("GirlTitle", "GIRL", (0, 60), 500, 70, 46, WHITE),
        girl_card,
        label("Hint", "Tap a runner to choose", (0, -400), 600, 50, 30, [0.8, 0.85, 1, 1]),
    ]),
], color=[0.05, 0.07, 0.13, 0.96], extra_comps=[ACT, {
    "type": "Character_Selection",
    "Colors": [texture for *_, texture in PRINCESS_LOOKS],
    "CurrentPlayerActive": "@Player/Model/Princess/Dress:MeshRenderer",
    "anim": CP + "/Cards:MoveTransition",
    "girlToPurchase": CP + "/Cards/Girl/Locked",
    "girlPurchased": CP + "/Cards/Girl/Unlocked",
}])

# Booster shop. Buying with too few coins hides the item panel, which uncovers the shop's own not-enough-coins card
# lying under it: a bonus button there offers free coins by video, and back brings the items up again.
BOOSTERS = [("Health", 0, "HEALTH", "heart", 500, "Take one more hit"),
            ("Speed", 1, "SPEED", "bolt", 750, "A faster start"),
            ("Power", 2, "POWER", "diamond", 1000, "Hazards hurt less"),
            ("Shield", 3, "SHIELD", "shield", 1500, "Start with a shield"),
            ("FreezeTimer", 4, "FREEZE TIME", "pause", 2000, "Power-ups last longer")]
BS = "@Canvas/BoosterShop"


def booster_row(i, name, kind, caption, sprite, price, note):
    return obj(name, (0, 360 - 190 * i), [rect(620, 170), image("", ROW, raycast=False),
                                        {"type": "Store_Item", "_type": kind, "price": price}], [
        icon("Icon", sprite, (-245, 0), 90, GOLD, raycast=False),
        label("Name", caption, (-30, 30), 300, 56, 38, WHITE, LEFT),
        label("Note", note, (-30, -30), 300, 44, 24, [0.8, 0.85, 1, 1], LEFT),
        push_button("BuyButton", None, (215, 0), 160, 100, GOLD, [
            bind(BS, "Store_ViewPresenter.BuyBooster", [BS + "/Items/" + name + ":Store_Item"]),
        ], children=[
            icon("CoinIcon", "coin", (-48, 0), 44, [1, 0.95, 0.6, 1], raycast=False),
            label("Price", str(price), (28, 0), 100, 60, 34, [0.15, 0.1, 0, 1], LEFT),
        ]),
    ])


booster_shop = full_panel("BoosterShop", [
    label("Title", "BOOSTERS", (0, 570), 500, 90, 64, GOLD),
    push_button("CloseButton", None, (300, 570), 84, 84, RED, [
        bind(BS, "Store_ViewPresenter.On_Back_Pressed"), show(BS + "/Items"), hide(BS), *BACK_TO_MENU,
    ], sprite="close"),
    card("Short", (0, 0), 560, 480, children=[
        label("Message", "Not enough coins\nfor this booster", (0, 140), 500, 120, 38),
        obj("BonusButton", (0, 0), [rect(440, 110), image("rounded", GOLD), {"type": "BonusButton", "_bonusId": 1},
                                    button(bind("@_GameManager", "_GameManager.VideoRewardBtnCallBack"),
                                           show("@Canvas/FreeCoinsDialog"), CLICK)], [
            label("Text", "BONUS: 100 FREE", (0, 0), 420, 70, 40, [0.15, 0.1, 0, 1]),
        ]),
        push_button("BackButton", "BACK", (0, -150), 260, 90, BLUE, [show(BS + "/Items"), CLICK]),
    ]),
    obj("Items", (0, -20), [rect(660, 1000), image("", [0.12, 0.16, 0.27, 1]), ACT],
        [booster_row(i, *b) for i, b in enumerate(BOOSTERS)]),
], color=[0.05, 0.07, 0.13, 0.96], extra_comps=[ACT, {
    "type": "Store_ViewPresenter",
    "_healthMultiplier": 1, "_speedMultiplier": 1, "_enemyDamageMultiplier": 1,
    "_useShieldBooster": False, "_useTimerBooster": False,
    "Booster_Panel": BS + "/Items",
}])

# The free-coins offer: its watch button carries the reward component, which pays at the press when a video is
# ready and then hides the offer (ending its own subscription before the video plays).
free_coins = popup("FreeCoinsDialog", "@Canvas/FreeCoinsDialog", "Watch a short video\nand get 100 coins", [
    push_button("WatchButton", None, (0, -110), 320, 100, GREEN, [
        bind("@Canvas/FreeCoinsDialog/WatchButton", "FreeCoins_RewardScript.FreeCoins_Reward"), CLICK,
    ], children=[
        icon("PlayIcon", "play", (-100, 0), 50, WHITE, raycast=False),
        label("Label", "WATCH", (30, 0), 200, 60, 44),
    ]),
    push_button("CloseButton", None, (235, 195), 76, 76, RED, [hide("@Canvas/FreeCoinsDialog"), CLICK],
                sprite="close"),
], card_h=460, title="FREE COINS", message_y=50)
add_components(free_coins, "WatchButton", {
    "type": "FreeCoins_RewardScript",
    "FreeCoins_Dialogue": "@Canvas/FreeCoinsDialog",
    "RewardedVideoNotAvailablePopUp": "@Canvas/AdNotAvailablePanel",
})

# Language menu: each button names a phrase table's language; the choice is kept across launches.
LANGUAGES = [("English", "ENGLISH"), ("Spanish", "ESPAÑOL"), ("French", "FRANÇAIS"), ("German", "DEUTSCH"),
             ("Portuguese", "PORTUGUÊS"), ("Russian", "РУССКИЙ")]
language_menu = full_panel("LanguageMenu", [
    label("Title", "LANGUAGE", (0, 570), 500, 90, 64, GOLD),
    close_button("@Canvas/LanguageMenu"),
] + [push_button(lang, caption, (0, 400 - 125 * i), 420, 100, BLUE, [
    bind("@Localization", "LocalizationScript.OnValueChanged", [lang]), hide("@Canvas/LanguageMenu"), CLICK,
], size=40) for i, (lang, caption) in enumerate(LANGUAGES)] + [
    push_button("BackButton", "Back", (0, -400), 300, 100, GREY, [hide("@Canvas/LanguageMenu"), CLICK]),
], color=[0.05, 0.07, 0.13, 0.96], extra_comps=[ACT])

# The stand-alone consent dialog about play tracking and personalised ads. It is shown at start so that its own
# check runs: accepted at an earlier launch, it hides at once and initialises the ads SDK with consent; otherwise it
# asks (a declined player again at every start). It lies under the ads consent popup, which comes first. The
# privacy popup shows it again later; the cross closes it unanswered. The policy shows from the start, so its
# controls do not wait for the fetched text.
POLICY = ("To make this game more fun for you we track how you play it, for example when you finish or fail a run. "
          "We would also like to show you personalised advertisements, and for that we need your consent. "
          "Please make a choice.")
consent = full_panel("ConsentDialog", [
    card("Card", (0, 0), 620, 860),
    label("Heading", "Consent Required!", (0, 360), 560, 70, 48, GOLD),
    label("Policy", POLICY, (0, 170), 560, 300, 28, WHITE, LEFT),
    push_button("AcceptButton", "ACCEPT", (0, -180), 380, 100, GREEN,
                [bind("@Canvas/ConsentDialog", "Consent.ConsentAccepted"), CLICK], size=44),
    push_button("DeclineButton", "DECLINE", (0, -295), 380, 90, GREY,
                [bind("@Canvas/ConsentDialog", "Consent.ConsentDeclined"), CLICK], size=40),
    push_button("PrivacyPolicyButton", "Privacy policy", (0, -385), 320, 60, BLUE,
                [bind("@Canvas/ConsentDialog", "Consent.PrivacyPolicy"), CLICK], size=28),
    push_button("CloseButton", None, (265, 385), 76, 76, RED, [hide("@Canvas/ConsentDialog"), CLICK], sprite="close"),
], color=[0.03, 0.05, 0.10, 0.9], active=True, extra_comps=[ACT, {
    "type": "Consent",
    "privacyLink": PRIVACY_PAGE,
    "privacyTextLink": PRIVACY_TEXT,
    "AcceptButton": "@Canvas/ConsentDialog/AcceptButton",
    "DeclineButton": "@Canvas/ConsentDialog/DeclineButton",
    "PrivacyPolicyButton": "@Canvas/ConsentDialog/PrivacyPolicyButton",
    "PolicyText": POLICY,
    "mText": "@Canvas/ConsentDialog/Policy",
    "Heading": "@Canvas/ConsentDialog/Heading",
}])

canvas = obj("Canvas", (0, 0, 0), children=[
    main_menu, hud, pause_menu, game_over, mission_complete, character_panel, booster_shop, not_enough_revive,
    missions, stats, language_menu, upgrade_store, not_enough_notice, store_panel, more_games, free_coins, rate_us,
    ad_not_available, exit_panel, settings_popup, consent, gdpr,
])

# The consent check of the game scene and the handlers of its privacy popup; Timer carries a copy of the check.
gdpr_check = obj("GDPR", comps=[{
    "type": "GDPR_InitializeOnGameStart",
    "GDRPSettingPopup": "@Canvas/SettingsPopup",
    "GDPRPopup": "@Canvas/GDPRPopup",
    "IAccetptedButton": "@Canvas/GDPRPopup/AcceptButton",
    "IAcceptedDone": "@Canvas/GDPRPopup/Accepted",
    "OkButton": "@Canvas/GDPRPopup/OkButton",
    "AfterOkButton": "@Canvas/GDPRPopup/AfterOkButton",
}])

# A ladder of three achievements with two types in rotation; nothing in the run climbs it, a binding may.
achievements = obj("Achievments", comps=[{
    "type": "Achievments",
    "ListOfAchievements": [500, 1000, 2500],
    "CurrentAchievement": ["Distance", "Coins"],
}])

# The 25 localised texts. The pause panel's two resume texts are the one resume button.
GO = "@Canvas/GameOver/ScorePanel/"
localization = obj("Localization", comps=[{
    "type": "LocalizationScript",
    "_PlayButtonMainMenu": "@Canvas/MainMenu/PlayButton:Text",
    "_GameoverText": GO + "Title:Text",
    "_Score_Text_GameOver": GO + "ScoreRow/Label:Text",
    "_Distance_Text_GameOver": GO + "DistanceRow/Label:Text",
    "_HighScoreText_GameOver": GO + "BestRow/Label:Text",
    "_Coin_Text_Gameover": GO + "CoinsRow/Label:Text",
    "_ReplayButtonText_GameOver": GO + "RetryButton:Text",
    "_HomeButtonText_GameOver": GO + "MenuButton:Text",
    "_StoreButtonText_Gameover": GO + "StoreButton:Text",
    "_BackButton_LangMenu": "@Canvas/LanguageMenu/BackButton:Text",
    "_backText_US": "@Canvas/UpgradeStore/BackButton:Text",
    "_StatsBack": "@Canvas/StatsPanel/BackButton:Text",
    "_PauseButtonText_PauseMenu": "@Canvas/PauseMenu/ResumeButton:Text",
    "_ResumeButtonText_PauseMenu": "@Canvas/PauseMenu/ResumeButton:Text",
    "_HUD_Score": "@Canvas/HUD/ScoreLabel:Text",
    "_HUD_Distance": "@Canvas/HUD/DistanceLabel:Text",
    "_RestartButtonText_PauseMenu": "@Canvas/PauseMenu/RestartButton:Text",
    "_HomeButtonText_PauseMenu": "@Canvas/PauseMenu/MenuButton:Text",
    "_UpgrdeText": "@Canvas/MainMenu/StoreButton/Caption:Text",
    "_Total_Coins": STATS + "/LifetimeCoins/Label:Text",
    "_Total_Games_Played": STATS + "/GamesPlayed/Label:Text",
    "_Total_Distance_Covered": STATS + "/LifetimeDistance/Label:Text",
    "_HIghestScore": STATS + "/BestScore/Label:Text",
    "_BestDistanceCovered": STATS + "/BestDistance/Label:Text",
    "_HighestCoins": STATS + "/BestCoins/Label:Text",
    "StatsText": "@Canvas/StatsPanel/Title:Text",
    "LifetimeStats": "@Canvas/StatsPanel/LifetimeHeader:Text",
    "BestStats": "@Canvas/StatsPanel/BestHeader:Text",
}])

# The developer's screenshot tool (right mouse button); with no folder set it saves nothing and says so.
screenshots = obj("ScreenShots", comps=[{"type": "ScreenShots"}, {"type": "TakingScreenShots", "screenshotFolder": ""}])

# ---------- texts in the player's language ----------
# LocalizationScript writes its texts; every other fixed text shows its phrase (its English text is the phrase's
# name) through a LocalizedText, so that no screen mixes two languages. Left as they are: the game's name and the
# language buttons (each language's own name), numbers and distances that components write at run time, and the
# stand-alone consent dialog, whose heading and policy are the publisher's own text.
SAME_IN_EVERY_LANGUAGE = {"TILT RUNNER", "Aa"} | {caption for _, caption in LANGUAGES}
NEVER_WRITTEN = ("_ReplayButtonText_GameOver", "_HomeButtonText_GameOver", "_StoreButtonText_Gameover")
WRITTEN_BY_LOCALIZATION = {path.removesuffix(":Text") for field, path in localization["components"][0].items()
                           if field.startswith(("_", "StatsText", "LifetimeStats", "BestStats"))
                           and field not in NEVER_WRITTEN}


def localize(node, path):
    path = (path + "/" if path else "@") + node["name"]
    if path == "@Canvas/ConsentDialog":
        return
    comps = node.get("components", [])
    for c in list(comps):
        if c["type"] != "Text" or path in WRITTEN_BY_LOCALIZATION or c["text"] in SAME_IN_EVERY_LANGUAGE:
            continue
        if not any(ch.isalpha() for ch in c["text"].replace(" m", "")):
            continue
        comps.append({"type": "LocalizedText", "phrase": c["text"]})
    for child in node.get("children", []):
        localize(child, path)


localize(canvas, "")

scene = {"objects": managers + [game_manager, timer, sound, score, objectives, store, tutorial, checkpoint,
                                gdpr_check, achievements, localization, screenshots, camera, world, player, canvas]}


def dump(value, indent=0, width=116):
    """JSON with short values on one line, so the file reads object by object."""
    flat = json.dumps(value, separators=(", ", ": "))
    if len(flat) + indent <= width or not isinstance(value, (dict, list)) or not value:
        return flat
    pad = " " * (indent + 2)
    if isinstance(value, list):
        items = [pad + dump(v, indent + 2, width) for v in value]
        return "[\n" + ",\n".join(items) + "\n" + " " * indent + "]"
    items = [pad + json.dumps(k) + ": " + dump(v, indent + 2, width)
             for k, v in value.items()]
    return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"


with open(OUT, "w") as f:
    f.write(dump(scene) + "\n")
print("wrote", OUT)
