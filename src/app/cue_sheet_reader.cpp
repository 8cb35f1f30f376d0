/*
 * Parses a cue sheet line by line into a CueSheet. Each trimmed line is split into a keyword and
 * the rest after it. FILE opens a new file entry, TRACK starts a pending track, and INDEX 01 gives
 * that track its start. TITLE and PERFORMER go to the pending track, or to the disc outside a
 * track. finishTrack adds the pending track to the latest file when it is an audio track with a
 * start; it runs before each FILE, before each TRACK and at the end. Any failure empties the
 * sheet.
 */
#include "app/cue_sheet_reader.h"

#include <cctype>
#include <optional>

#include "app/playlist_text.h"

namespace {

// The first word of a line and the rest after it.
struct Words {
  std::string_view keyword;
  std::string_view rest;
};

Words SplitKeyword(std::string_view line) {
  // Only the first blank separates the keyword; the rest is trimmed, so extra spaces between words
  // do not matter.
  const size_t end = line.find_first_of(" \t");
  if (end == std::string_view::npos) return {line, {}};
  return {line.substr(0, end), TrimBlanks(line.substr(end))};
}

// A quoted value up to its closing quote, or an unquoted one to the end of the line.
std::string Value(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') {
    const size_t close = rest.find('"', 1);
    // A quote that is never closed takes the rest of the line after it.
    return std::string(close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1));
  }
  return std::string(rest);
}

// FILE's name: quoted, or every word but the last (the type: WAVE, MP3, BINARY, ...).
std::string FileName(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') return Value(rest);
  // For example, `My Song.wav WAVE` gives `My Song.wav`; a single word with no type after it is
  // taken whole.
  const size_t lastBlank = rest.find_last_of(" \t");
  if (lastBlank == std::string_view::npos) return std::string(rest);
  return std::string(TrimBlanks(rest.substr(0, lastBlank)));
}

bool Digits(std::string_view s, int64_t& value) {
  // At most six digits keeps value*10 well inside int64_t and still allows up to 999999 minutes.
  if (s.empty() || s.size() > 6) return false;
  value = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "mm:ss:ff" -> CD frames; minutes may run past 99 (long files).
std::optional<int64_t> CueTime(std::string_view text) {
  const size_t a = text.find(':');
  const size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  int64_t mm = 0, ss = 0, ff = 0;
  if (!Digits(text.substr(0, a), mm) || !Digits(text.substr(a + 1, b - a - 1), ss) || !Digits(text.substr(b + 1), ff))
    return std::nullopt;
  // Seconds and frames are bounded, but minutes are not; 01:02:03 gives (1*60+2)*75+3 = 4653 CD
  // frames.
  if (ss >= 60 || ff >= kCdFramesPerSecond) return std::nullopt;
  return (mm * 60 + ss) * kCdFramesPerSecond + ff;
}

bool Is(std::string_view word, std::string_view keyword) {
  // The lengths must match, so a longer word such as TRACKS is not taken for TRACK.
  return word.size() == keyword.size() && StartsWithNoCase(word, keyword);
}

}  // namespace

int64_t CdFramesToFrames(int64_t cdFrames, int32_t sampleRateHz) {
  // It multiplies before dividing, so the result is truncated only once: 4653 CD frames at 44100
  // Hz give 4653*588 = 2735964 frames.
  return cdFrames * sampleRateHz / kCdFramesPerSecond;
}

bool ReadCueSheet(std::string_view text, CueSheet& sheet, std::string* why) {
  sheet = {};
  const auto fail = [&](const std::string& reason) {
    if (why) *why = "not a usable cue sheet: " + reason;
    sheet = {};
    return false;
  };
  CueTrack track;
  bool inTrack = false;
  bool trackIsAudio = false;
  bool trackHasStart = false;
  const auto finishTrack = [&]() -> bool {
    if (inTrack && trackIsAudio && trackHasStart) {
      std::vector<CueTrack>& tracks = sheet.files.back().tracks;
      // A start earlier than the previous track's start in the same file fails the whole sheet;
      // equal starts are accepted.
      if (!tracks.empty() && track.startCdFrames < tracks.back().startCdFrames) return false;
      // The fallback is the disc PERFORMER as read so far, which in practice means one written
      // before the first TRACK.
      if (track.performer.empty()) track.performer = sheet.performer;
      tracks.push_back(std::move(track));
    }
    // The pending state is reset even when the track was dropped as a data track or for lacking
    // INDEX 01.
    track = {};
    inTrack = trackIsAudio = trackHasStart = false;
    return true;
  };
  for (const std::string& raw : SplitLines(text)) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty()) continue;
    const Words w = SplitKeyword(line);
    if (Is(w.keyword, "REM")) continue;
    if (Is(w.keyword, "FILE")) {
      if (!finishTrack()) return fail("the tracks' times go backwards");
      sheet.files.push_back({FileName(w.rest), {}});
    } else if (Is(w.keyword, "TRACK")) {
      if (!finishTrack()) return fail("the tracks' times go backwards");
      // The finishTrack call above does nothing harmful here: with no FILE yet, no track can be
      // pending.
      if (sheet.files.empty()) return fail("a TRACK before any FILE");
      const Words t = SplitKeyword(w.rest);
      int64_t number = 0;
      inTrack = true;
      // A track that is not AUDIO with a numeric number still has its INDEX lines checked, but
      // finishTrack drops it.
      trackIsAudio = Is(t.rest, "AUDIO") && Digits(t.keyword, number);
      track.number = static_cast<int>(number);
    } else if (Is(w.keyword, "INDEX") && inTrack) {
      const Words t = SplitKeyword(w.rest);
      int64_t number = 0;
      if (!Digits(t.keyword, number)) return fail("an INDEX without its number");
      const std::optional<int64_t> at = CueTime(t.rest);
      if (!at) return fail("an INDEX time that is not mm:ss:ff");
      if (number == 1) {
        track.startCdFrames = *at;
        trackHasStart = true;
      }
    } else if (Is(w.keyword, "TITLE")) {
      (inTrack ? track.title : sheet.title) = Value(w.rest);
    } else if (Is(w.keyword, "PERFORMER")) {
      (inTrack ? track.performer : sheet.performer) = Value(w.rest);
    }
  }
  // Commits the last pending track of the sheet.
  if (!finishTrack()) return fail("the tracks' times go backwards");
  size_t tracks = 0;
  for (const CueFile& file : sheet.files) tracks += file.tracks.size();
  // Files without tracks stay in the sheet; only a sheet with no audio track at all fails.
  if (tracks == 0) return fail("no audio track in it");
  return true;
}
