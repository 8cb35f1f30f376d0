// What a music file says about itself: its title, artist, album, track and disc numbers, and
// the ReplayGain its tags give. Each decoder reads the tags of the file it plays as it loads it
// (IMvMusic::Tags), so the tags always belong to what plays; this header holds what they share:
// the reading of named values (Vorbis comments, APEv2 items, ID3v2 user texts) and the folding
// of totals into "n/N". A value type, any thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

// The gains (dB) and peaks (linear, 1.0 full scale) a file's tags give; NaN where absent.
// Opus's R128 gains are given here already moved to the ReplayGain reference level.
struct ReplayGainTags {
  double trackGainDb = NAN;
  double trackPeak = NAN;
  double albumGainDb = NAN;
  double albumPeak = NAN;

  bool any() const { return !std::isnan(trackGainDb) || !std::isnan(albumGainDb); }
};

struct MusicTags {
  std::string title;   // empty when the file names none
  std::string artist;  // several artists joined with ", "
  std::string album;
  std::string track;   // the track number, with its total when the file gives one ("3", "3/12")
  std::string disc;    // the disc number, likewise ("1", "1/2")
  ReplayGainTags gain;
  // Totals given apart from their numbers (TRACKTOTAL, DISCTOTAL); Finish folds them in.
  std::string trackTotal;
  std::string discTotal;

  // One named value: a Vorbis comment's name, an APEv2 item's key or an ID3v2 user text's
  // description, in any case. Names it does not know are left out; a second value of a field
  // is dropped, except artists, which are joined.
  void Take(std::string_view name, std::string_view value);
  // One "NAME=value" Vorbis comment (FLAC, Ogg Vorbis, Opus).
  void TakeComment(const char* entry, size_t length);
  // Takes each field of other that is still empty here.
  void FillFrom(const MusicTags& other);
  // Folds the totals into track and disc ("3" and "12" give "3/12"). Call once all are taken.
  void Finish();
  bool empty() const { return title.empty() && artist.empty() && album.empty() && track.empty() && disc.empty(); }
};
