// QueueBuild: what the user gave (files, folders, playlists) turned into queue entries on a
// thread of its own, so that the window answers keys while a folder of tens of thousands of
// files is read. Entries come out in the window's order as they are found (BuildQueue with a
// header probe per file), and the first playable one is loaded on the same thread, once: the
// music it hands over is what plays first, before the rest has been read.
//
// Threads: the owner (the window's thread) creates it, calls Take() and destroys it; the
// build's thread only fills the shared batch under its mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/queue_builder.h"
#include "engine/frontend/t_music.h"

class QueueBuild {
 public:
  // What was found since the last Take(), in order.
  struct Batch {
    std::vector<QueueEntry> entries;
    std::vector<TrackChain::Skipped> leftOut;  // not music, missing, or failed to load first
    size_t beyondBound = 0;
    // The first entry's music when this batch brings the first entry of the build (with
    // `loadFirst`): loaded here, to be started as it is. Entries before it that failed to
    // load are in leftOut, not in entries.
    TMusicPtr firstMusic;
    bool done = false;  // nothing more will come
  };

  // Starts reading `inputs`. With `loadFirst`, entries are held back until one of them loads
  // (those that do not are left out, with why); that one is handed over with its music.
  QueueBuild(std::vector<std::string> inputs, bool loadFirst);
  // Asks the thread to stop (it looks between two files) and waits for it.
  ~QueueBuild();
  QueueBuild(const QueueBuild&) = delete;
  QueueBuild& operator=(const QueueBuild&) = delete;

  Batch Take();

 private:
  void Run(std::vector<std::string> inputs);
  // Called by BuildQueue after each file, on the build's thread: moves what was found out.
  bool Publish(QueueFiles& found);

  const bool loadFirst_;
  std::atomic<bool> stop_{false};
  bool firstFound_ = false;  // build's thread only
  std::mutex mutex_;         // guards pending_
  Batch pending_;
  std::thread thread_;
};
