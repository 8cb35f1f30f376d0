// The transport's flags: what plays, how the next file is opened, and which preset holds the
// check boxes. One object, in AppState; GUI thread only.
#pragma once

// Which handler writes each flag (the tick clears Status when the file has ended by itself):
//
// | flag       | written by                                     | true means                           |
// |------------|------------------------------------------------|--------------------------------------|
// | Status     | OpenAudio, Play/Pause, preset stop, Open; tick | the file plays; Play reads "Pause"   |
// | Ended      | tick (sets); Play/Pause, OpenAudio (clear)     | the file played to its end by itself |
// | LoopMode   | Loop                                           | files are opened looping             |
// | stato      | preset check boxes; Open (clears)              | a preset started its file            |
// | UserPaused | Play/Pause; OpenAudio (clears)                 | paused by the user: ticks only count |
// | NotSlow    | Slow                                           | Slow not engaged (rate not 0.9)      |
// | NotFast    | Fast                                           | Fast not engaged (rate not 1.1)      |
struct TransportState {
  bool Status = false;
  bool Ended = false;
  bool LoopMode = false;
  bool stato = false;  // "state" of the presets
  bool UserPaused = false;
  bool NotSlow = true;
  bool NotFast = true;
};
