// The transport's flags: what plays, how the next file is opened, and which preset holds the
// check boxes. One object, in AppState; GUI thread only.
#pragma once

// Which handler writes each flag (the tick handler only ever clears Status):
//
// | flag       | written by                                    | true means                          |
// |------------|-----------------------------------------------|-------------------------------------|
// | Status     | OpenAudio, Play/Pause, timer tick (file ended) | the file plays; Play reads "Pause"  |
// | LoopMode   | Loop                                          | files are opened looping            |
// | stato      | the preset check boxes                        | a preset started its file           |
// | UserPaused | Play/Pause                                    | paused by the user: ticks only count |
// | NotSlow    | Slow                                          | Slow not engaged (rate not 0.9)     |
// | NotFast    | Fast                                          | Fast not engaged (rate not 1.1)     |
struct TransportState {
  bool Status = false;
  bool LoopMode = false;
  bool stato = false;  // "state" of the presets
  bool UserPaused = false;
  bool NotSlow = true;
  bool NotFast = true;
};
