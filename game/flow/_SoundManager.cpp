#include "game/flow/_SoundManager.h"

#include "game/flow/_GameManager.h"
#include "game/world/PlayerMovement.h"

namespace {

// A missing source is a set-up fault of the scene: the sound is simply not heard.
void setAndPlay(const tr::Ref<tr::AudioSource>& source, const std::string& clip) {
    if (source) source->setAndPlay(clip);
}

void oneShot(const tr::Ref<tr::AudioSource>& source, const std::string& clip) {
    if (source) source->playOneShot(clip);
}

// The runner has not touched anything since it was created or since a countdown ended, or the pause panel
// is up: a jump or slide request then makes no sound.
bool jumpAndSlideSilenced() {
    if (PlayerMovement::instance && PlayerMovement::instance->isTriger) return true;
    _GameManager* flow = _GameManager::Instance.get();
    return flow && flow->_PauseMenu && flow->_PauseMenu->activeInHierarchy();
}

} // namespace

void _SoundManager::Awake() {
    Instance = this;
    MenuSound();
}

void _SoundManager::MenuSound() {
    setAndPlay(BG_Source, MenuSounds);
}

void _SoundManager::Play_Gameplay_Sound() {
    setAndPlay(BG_Source, _gameplaySounds);
}

void _SoundManager::Play_ButtonClick_Sound() {
    oneShot(_audioSource, _buttonClickSound);
}

void _SoundManager::JumpSound() {
    if (jumpAndSlideSilenced()) return;
    setAndPlay(_audioSource, _jumpSound);
}

void _SoundManager::SlideSound() {
    if (jumpAndSlideSilenced()) return;
    setAndPlay(_audioSource, _SlideSound);
}

void _SoundManager::CoinPickUp() {
    oneShot(_audioSource, _coinsPickIp);
}

void _SoundManager::ObjectPickUp() {
    oneShot(_audioSource, _objectPickUp);
}

void _SoundManager::DeathSound() {
    oneShot(_audioSource, _deathSound);
}

void _SoundManager::WaterFall() {
    oneShot(_audioSource, _FallScreaming);
    oneShot(_audioSource, _WaterFall);
}

void _SoundManager::FallingSound() {
    oneShot(_audioSource, _FallScreaming);
}

void _SoundManager::Play_LevelComplete_Sound() {
    if (!_audioSource) return;
    _audioSource->stop();
    _audioSource->setAndPlay(_jumpSound);
}

void _SoundManager::TickSound() {
    oneShot(TickAudioSource, tickSound);
}

void _SoundManager::Pause_Resume_GameplaySounds(bool isPaused) {
    if (_audioSource) _audioSource->setMute(isPaused);
    if (BG_Source) BG_Source->setMute(isPaused);
}

TR_REGISTER(_SoundManager)
