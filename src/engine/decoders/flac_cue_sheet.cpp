/*
 * Reads what a FLAC file says about its cue sheet through libFLAC's path-based metadata calls:
 * STREAMINFO's rate and total, then the CUESHEET block's playable tracks, then the first CUESHEET,
 * ARTIST and ALBUM Vorbis comments. If STREAMINFO cannot be read, an all-default sheet is returned
 * without trying the others.
 */
#include "engine/decoders/flac_cue_sheet.h"

#include <FLAC/metadata.h>
#include <strings.h>

namespace {

// "NAME=value" of a Vorbis comment when its name is `want` (any case).
bool CommentValue(const FLAC__StreamMetadata_VorbisComment_Entry& entry, const char* want, std::string& value) {
  const auto* text = reinterpret_cast<const char*>(entry.entry);
  const std::string comment(text, entry.length);
  const size_t eq = comment.find('=');
  // Both tests make the name equal want rather than a prefix either way: "ART=x" passes the 3-byte
  // compare but fails because want[3] is 'T'.
  if (eq == std::string::npos || strncasecmp(comment.c_str(), want, eq) != 0 || want[eq] != '\0') return false;
  value = comment.substr(eq + 1);
  return true;
}

}  // namespace

FlacCueSheet ReadFlacCueSheet(const std::string& path) {
  FlacCueSheet sheet;
  FLAC__StreamMetadata info;
  if (!FLAC__metadata_get_streaminfo(path.c_str(), &info)) return sheet;
  sheet.sampleRateHz = static_cast<int32_t>(info.data.stream_info.sample_rate);
  sheet.totalFrames = static_cast<int64_t>(info.data.stream_info.total_samples);

  FLAC__StreamMetadata* block = nullptr;
  if (FLAC__metadata_get_cuesheet(path.c_str(), &block) && block) {
    const FLAC__StreamMetadata_CueSheet& cs = block->data.cue_sheet;
    for (uint32_t t = 0; t < cs.num_tracks; ++t) {
      const FLAC__StreamMetadata_CueSheet_Track& track = cs.tracks[t];
      // The lead-out (170 on a CD, 255 otherwise) and data tracks are no tracks to play.
      if (track.number == 170 || track.number == 255 || track.type != 0) continue;
      for (uint32_t i = 0; i < track.num_indices; ++i) {
        // Only INDEX 01 marks where a track plays, so a track without one is left out.
        if (track.indices[i].number != 1) continue;
        // An index offset counts from its track's offset, and both are in samples, so the sum is
        // the start frame in the file.
        const uint64_t start = track.offset + track.indices[i].offset;
        if (start > static_cast<uint64_t>(INT64_MAX)) break;
        sheet.tracks.push_back({track.number, static_cast<int64_t>(start)});
        break;
      }
    }
    FLAC__metadata_object_delete(block);
  }

  block = nullptr;
  if (FLAC__metadata_get_tags(path.c_str(), &block) && block) {
    const FLAC__StreamMetadata_VorbisComment& vc = block->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
      std::string value;
      // Each field keeps its first match, and later comments with the same name are ignored.
      if (sheet.cueSheetText.empty() && CommentValue(vc.comments[i], "CUESHEET", value)) sheet.cueSheetText = value;
      if (sheet.artist.empty() && CommentValue(vc.comments[i], "ARTIST", value)) sheet.artist = value;
      if (sheet.album.empty() && CommentValue(vc.comments[i], "ALBUM", value)) sheet.album = value;
    }
    FLAC__metadata_object_delete(block);
  }
  return sheet;
}
