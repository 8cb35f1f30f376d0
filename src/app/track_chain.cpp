#include "app/track_chain.h"

#include <chrono>
#include <utility>

#include "app/open_music_file.h"

TrackChain::TrackChain(Loading loading) : loading_(loading) {}

TrackChain::~TrackChain() {
  if (load_.valid()) load_.wait();
}

void TrackChain::SetTracks(std::vector<std::string> paths, size_t current) {
  paths_ = std::move(paths);
  JumpTo(current);
}

void TrackChain::Append(const std::vector<std::string>& paths) { paths_.insert(paths_.end(), paths.begin(), paths.end()); }

void TrackChain::JumpTo(size_t index) {
  current_ = index;
  nextToLoad_ = index + 1;
  cued_.clear();
  // A load in progress finishes on its own thread; its result is dropped when it arrives.
  loadingIndex_.reset();
}

TrackChain::Loaded TrackChain::Load(size_t index, std::string path) {
  Loaded loaded;
  loaded.index = index;
  TMusicPtr music = OpenMusicFile(path, &loaded.why);
  if (music) {
    loaded.prepared = PrepareNextMusic(music);
    if (!loaded.prepared) loaded.why = "its format cannot be played";
  }
  return loaded;
}

void TrackChain::StartLoad(size_t index) {
  loadingIndex_ = index;
  load_ = std::async(std::launch::async, &TrackChain::Load, index, paths_[index]);
}

bool TrackChain::Cue(TMvChannel& channel, Loaded loaded) {
  if (!loaded.prepared) {
    skipped_.push_back({paths_[loaded.index], loaded.why});
    nextToLoad_ = loaded.index + 1;
    return true;
  }
  // Before the cue: the mix reads the factor from the music's first block on (applying it again
  // when the cue is tried again later gives the same factor).
  if (loaded.prepared->music) gain_.Apply(*loaded.prepared->music);
  if (!CueNextMusic(channel, std::move(loaded.prepared))) return false;
  cued_.push_back(loaded.index);
  nextToLoad_ = loaded.index + 1;
  return true;
}

bool TrackChain::Poll(TMvChannel& channel) {
  bool advanced = false;
  while (TakeChannelJoin(channel)) {
    if (!cued_.empty()) {
      current_ = cued_.front();
      cued_.pop_front();
    }
    advanced = true;
  }
  // A finished background load: cued if it is still the one wanted.
  if (load_.valid() && load_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    Loaded loaded = load_.get();
    if (loadingIndex_ && *loadingIndex_ == loaded.index && loaded.index == nextToLoad_) Cue(channel, std::move(loaded));
    loadingIndex_.reset();
  }
  if (loading_ == Loading::kInline) {
    while (ChannelCuedCount(channel) < kAhead && nextToLoad_ < paths_.size()) {
      if (!Cue(channel, Load(nextToLoad_, paths_[nextToLoad_]))) break;
    }
  } else if (ChannelCuedCount(channel) < kAhead && !load_.valid() && nextToLoad_ < paths_.size()) {
    StartLoad(nextToLoad_);
  }
  return advanced;
}

std::vector<TrackChain::Skipped> TrackChain::TakeSkipped() { return std::exchange(skipped_, {}); }

std::optional<size_t> TrackChain::NextAfterEnd() const {
  if (nextToLoad_ < paths_.size()) return nextToLoad_;
  return std::nullopt;
}
