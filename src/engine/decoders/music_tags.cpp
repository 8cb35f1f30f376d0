/*
 * Reads named tag values into MusicTags fields. Take matches a name in any case and stores its
 * trimmed value only while that field is still empty, except artists, which are joined.
 * TakeComment splits a "NAME=value" entry and hands both halves to Take. Finish, called after the
 * last value, folds totals into "n/N" and clears peaks of 0 or less; FillFrom tops up empty fields
 * from another set, so the first value seen for a field wins.
 */
#include "engine/decoders/music_tags.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

// The length check makes this a whole-name match, so "TRACK" does not match "TRACKNUMBER".
bool Is(std::string_view name, const char* want) {
  return name.size() == std::strlen(want) && strncasecmp(name.data(), want, name.size()) == 0;
}

// "-6.48 dB", "+1.2", "0.988": the leading number; NaN when there is none.
double Number(std::string_view text) {
  // Copied so that strtod reads a nul-terminated string, which a string_view need not be.
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // end left at the start means no digits were read; infinite values are refused as well. "-6.48
  // dB" gives -6.48.
  return end == s.c_str() || !std::isfinite(v) ? NAN : v;
}

// Opus gains are Q7.8 dB relative to -23 LUFS; ReplayGain's reference is 5 dB louder.
double R128ToReplayGain(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const long q78 = std::strtol(s.c_str(), &end, 10);
  // Only 16-bit signed values pass. "-1280" gives -1280 / 256 = -5.0, plus 5 = 0.0 dB.
  if (end == s.c_str() || q78 < -32768 || q78 > 32767) return NAN;
  return static_cast<double>(q78) / 256.0 + 5.0;
}

void Keep(std::string& field, std::string_view value) {
  // A later duplicate is dropped, so the first source read wins.
  if (field.empty()) field = value;
}

void KeepNumber(double& field, double value) {
  // NaN marks a field as absent; a NaN value leaves the field open for a later valid one.
  if (std::isnan(field)) field = value;
}

// "3/12" -> "3" and "12" into total (the number's own total goes before one given apart).
void SplitTotal(std::string& number, std::string& total) {
  const size_t slash = number.find('/');
  if (slash == std::string::npos) return;
  // "3/" clears nothing: number becomes "3" and total keeps its earlier value.
  if (slash + 1 < number.size()) total = number.substr(slash + 1);
  number.resize(slash);
}

}  // namespace

void MusicTags::Take(std::string_view name, std::string_view value) {
  while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.remove_suffix(1);
  // A value of only nuls and spaces counts as absent and is ignored.
  if (value.empty()) return;
  if (Is(name, "TITLE")) {
    Keep(title, value);
  } else if (Is(name, "ARTIST")) {
    if (artist.empty()) artist = value;
    else (artist += ", ") += value;
  } else if (Is(name, "ALBUM")) {
    Keep(album, value);
  } else if (Is(name, "TRACKNUMBER") || Is(name, "TRACK")) {
    Keep(track, value);
  } else if (Is(name, "TRACKTOTAL") || Is(name, "TOTALTRACKS")) {
    Keep(trackTotal, value);
  } else if (Is(name, "DISCNUMBER") || Is(name, "DISC")) {
    Keep(disc, value);
  } else if (Is(name, "DISCTOTAL") || Is(name, "TOTALDISCS")) {
    Keep(discTotal, value);
  } else if (Is(name, "REPLAYGAIN_TRACK_GAIN")) {
    KeepNumber(gain.trackGainDb, Number(value));
  } else if (Is(name, "REPLAYGAIN_TRACK_PEAK")) {
    KeepNumber(gain.trackPeak, Number(value));
  } else if (Is(name, "REPLAYGAIN_ALBUM_GAIN")) {
    KeepNumber(gain.albumGainDb, Number(value));
  } else if (Is(name, "REPLAYGAIN_ALBUM_PEAK")) {
    KeepNumber(gain.albumPeak, Number(value));
  } else if (Is(name, "R128_TRACK_GAIN")) {
    KeepNumber(gain.trackGainDb, R128ToReplayGain(value));
  } else if (Is(name, "R128_ALBUM_GAIN")) {
    KeepNumber(gain.albumGainDb, R128ToReplayGain(value));
  }
}

void MusicTags::TakeComment(const char* entry, size_t length) {
  const char* eq = static_cast<const char*>(std::memchr(entry, '=', length));
  // An entry without '=' is not a name/value pair and is ignored.
  if (!eq) return;
  // The value's length is what follows the '=': "ARTIST=X", 8 bytes with '=' at 6, leaves 1.
  Take(std::string_view(entry, static_cast<size_t>(eq - entry)),
       std::string_view(eq + 1, length - static_cast<size_t>(eq - entry) - 1));
}

void MusicTags::Finish() {
  SplitTotal(track, trackTotal);
  SplitTotal(disc, discTotal);
  // Splitting runs first, so a track of "3/12" with TRACKTOTAL "10" ends as "3/12".
  if (!track.empty() && !trackTotal.empty()) track += "/" + trackTotal;
  if (!disc.empty() && !discTotal.empty()) disc += "/" + discTotal;
  // A peak of 0 or below says nothing (some taggers write 0 for "unknown").
  if (gain.trackPeak <= 0.0) gain.trackPeak = NAN;
  if (gain.albumPeak <= 0.0) gain.albumPeak = NAN;
}

void MusicTags::FillFrom(const MusicTags& other) {
  // Member pointers walk the string fields; Keep copies each one only where this set is still
  // empty.
  for (auto field : {&MusicTags::title, &MusicTags::artist, &MusicTags::album, &MusicTags::track, &MusicTags::disc,
                     &MusicTags::trackTotal, &MusicTags::discTotal})
    Keep(this->*field, other.*field);
  // The same for the gains, where NaN marks a field as empty.
  for (auto field : {&ReplayGainTags::trackGainDb, &ReplayGainTags::trackPeak, &ReplayGainTags::albumGainDb,
                     &ReplayGainTags::albumPeak})
    KeepNumber(gain.*field, other.gain.*field);
}
