// The transport's state: whether the file in hand plays, at what speed, whether files open
// looping, and whether a preset holds the check boxes. One object, in AppState; GUI thread only.
#pragma once

// What the file in hand does. Only StartFile and Play/Pause start it; the tick notices an end.
enum class PlayState {
  kStopped,  // nothing started yet, or stopped by a preset check box or by Open
  kPlaying,  // Play reads "Pause"
  kPaused,   // paused by the user: ticks only move the meters; "Open" waits for Play
  kEnded,    // played to its end by itself (or its queue emptied): Play starts it again
};

// Slow and Fast. The values are those stored in the settings file ("speed=-1").
enum class PlaySpeed : int {
  kSlow = -1,
  kNormal = 0,
  kFast = 1,
};

// The channel rate of each speed: Slow 0.9, Fast 1.1.
constexpr float SpeedRate(PlaySpeed speed) {
  return speed == PlaySpeed::kSlow ? 0.9f : speed == PlaySpeed::kFast ? 1.1f : 1.0f;
}

struct TransportState {
  PlayState State = PlayState::kStopped;
  PlaySpeed Speed = PlaySpeed::kNormal;
  bool LoopMode = false;  // files are opened looping (the Loop button)
  bool stato = false;     // "state" of the presets: a preset check box started the file in hand

  bool Playing() const { return State == PlayState::kPlaying; }
};
