// Ties the lifetime of memory a source reads in place (a sound's sample) to the source itself
// rather than to the front-end object that made it. An engine channel keeps its source after
// the channel object and the sound object are gone (a looping channel plays on until the
// process ends), so the memory must outlive them too.
//
// Attach wraps the source's disposal routine once; the holders are dropped right after the
// source was destroyed, on whichever thread gave back its last reference (usually the audio
// thread's reaping of a released channel).
#pragma once

#include <memory>

class IMvMusic;

class SourceKeepAlive {
 public:
  // Call before the source is handed to any other thread (before it is cued).
  static void Attach(IMvMusic* source, std::shared_ptr<const void> holder);
  // Holders attached to source (for tests).
  static long Count(IMvMusic* source);
};
