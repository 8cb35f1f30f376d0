// What the sound libraries print on their own: ALSA's error lines, RtAudio's warnings and the
// notice its PulseAudio thread writes to std::cerr. A player without a sound device would
// otherwise bury its one line of explanation under a page of theirs.
#pragma once

// quiet: drop those messages; otherwise the libraries print them as they would by themselves
// (the engine's verbose mode). The program itself writes through stdio, never std::cerr.
// Application thread, before a device library is used (not while a stream runs).
void QuietSoundLibraries(bool quiet);
