#pragma once
// The game scene's single sound player: three sources (effects, music, countdown tick) and one operation per
// sound event. Nothing about sound is stored; the mute state lives in the sources' mute flags only.
//
// Two ways of playing: set-and-play replaces the source's clip and starts it from the beginning (a jump or
// slide cuts off the previous jump or slide); one-shot lays a clip over whatever the source plays.
//
// The clip fields hold clip names of <assets>/sounds/clips.json. Their defaults below are the names the
// game's sound set provides; a scene may give other names.
#include <string>

#include "platform/services/audio.h"
#include "platform/core/reflect.h"

class _SoundManager : public tr::Component {
    TR_COMPONENT(_SoundManager)

    static inline tr::Ref<_SoundManager> Instance;

    bool isSoundOn = false;                   // declared only; nothing reads or writes it
    tr::Ref<tr::AudioSource> _audioSource;    // effects: clicks, pick-ups, deaths, jump and slide
    tr::Ref<tr::AudioSource> BG_Source;       // music: menu and gameplay
    tr::Ref<tr::AudioSource> TickAudioSource; // countdown ticks; never muted here
    std::string _gameplaySounds = "gameplay_music";
    std::string MenuSounds = "menu_music";
    std::string _buttonClickSound = "button_click";
    std::string _deathSound = "death";
    std::string _objectPickUp = "object_pickup";
    std::string _coinsPickIp = "coin_pickup";
    std::string _SlideSound = "slide";
    std::string _jumpSound = "jump";
    std::string _WaterFall = "water_fall";
    std::string _Running = "running"; // declared; no operation plays it
    std::string _FallScreaming = "fall_scream";
    std::string tickSound = "tick";

    // Registers the live instance and starts the menu music.
    void Awake() override;

    void MenuSound();
    void Play_Gameplay_Sound();
    void Play_ButtonClick_Sound();
    // Jump and slide are silent while the runner's isTriger flag is set or the pause panel is shown.
    void JumpSound();
    void SlideSound();
    void CoinPickUp();
    void ObjectPickUp();
    void DeathSound();
    // The scream and the splash, together.
    void WaterFall();
    void FallingSound();
    void Play_LevelComplete_Sound();
    void TickSound();
    // Mutes (true) or unmutes (false) the effects and music sources; the tick source is left alone.
    void Pause_Resume_GameplaySounds(bool isPaused);

    template <class V> static void reflect(V& v) {
        v.instance(TR_MEMBER(Instance));
        v(TR_MEMBER(isSoundOn));
        // The sources are optional: a missing one plays nothing.
        v(TR_MEMBER(_audioSource));
        v(TR_MEMBER(BG_Source));
        v(TR_MEMBER(TickAudioSource));
        v.clip(TR_MEMBER(_gameplaySounds));
        v.clip(TR_MEMBER(MenuSounds));
        v.clip(TR_MEMBER(_buttonClickSound));
        v.clip(TR_MEMBER(_deathSound));
        v.clip(TR_MEMBER(_objectPickUp));
        v.clip(TR_MEMBER(_coinsPickIp));
        v.clip(TR_MEMBER(_SlideSound));
        v.clip(TR_MEMBER(_jumpSound));
        v.clip(TR_MEMBER(_WaterFall));
        v.clip(TR_MEMBER(_Running));
        v.clip(TR_MEMBER(_FallScreaming));
        v.clip(TR_MEMBER(tickSound));
        v(TR_MEMBER(MenuSound));
        v(TR_MEMBER(Play_Gameplay_Sound));
        v(TR_MEMBER(Play_ButtonClick_Sound));
        v(TR_MEMBER(JumpSound));
        v(TR_MEMBER(SlideSound));
        v(TR_MEMBER(CoinPickUp));
        v(TR_MEMBER(ObjectPickUp));
        v(TR_MEMBER(DeathSound));
        v(TR_MEMBER(WaterFall));
        v(TR_MEMBER(FallingSound));
        v(TR_MEMBER(Play_LevelComplete_Sound));
        v(TR_MEMBER(TickSound));
        v(TR_MEMBER(Pause_Resume_GameplaySounds));
    }
};
