#include "engine/frontend/music_range.h"

#include <memory>
#include <utility>

#include "engine/decoders/range_player.h"
#include "engine/frontend/mv_loader.h"

TMusicPtr MusicRange(TMusicPtr whole, int64_t startFrame, int64_t endFrame, std::string* why) {
  if (!whole || !whole->Music) return nullptr;
  MvRef<IMvMusic> range;
  {
    // The inner source is the range's from here on: no one else may run it.
    SourceGate::Hold hold(whole->Music->gate);
    range = MakeRangePlayer(whole->Music, startFrame, endFrame);
  }
  if (!range) {
    if (why) *why = "the track lies beyond the end of its file, or the file cannot seek to it";
    return nullptr;
  }
  auto music = std::make_shared<TMusic>();
  music->Music = std::move(range);
  // The stream stays owned by the inner source, which the range keeps alive.
  music->Stream = whole->Stream;
  music->Bank = whole->Bank;
  music->FormatName = whole->FormatName;
  music->Decoder = whole->Decoder;
  return music;
}

TMusicPtr LoadMusicRange(const std::string& path, int64_t startFrame, int64_t endFrame, std::string* why) {
  TMusicPtr whole = LoadMusic(path, why);
  if (!whole) return nullptr;
  return MusicRange(std::move(whole), startFrame, endFrame, why);
}
