/*
 * Adds cue sheet metadata to an existing FLAC file in place through libFLAC's metadata chain. It
 * reads the chain, places an iterator on the first block, which is STREAMINFO, and inserts a
 * CUESHEET block and then a CUESHEET Vorbis comment after it. It then writes the chain back to the
 * same path. A block the chain did not accept is deleted here; an inserted one belongs to the
 * chain.
 */
#include "support/codecs/flac_cue_fixture.h"

#include <FLAC/metadata.h>

#include <memory>

namespace {

// Lets the unique_ptr free the chain on every return path, including the early failures.
struct ChainDeleter {
  void operator()(FLAC__Metadata_Chain* c) const { FLAC__metadata_chain_delete(c); }
};

}  // namespace

bool AddFlacCueSheet(const std::string& path, const std::vector<uint64_t>& trackStarts, const std::string& cueText) {
  std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter> chain(FLAC__metadata_chain_new());
  if (!chain || !FLAC__metadata_chain_read(chain.get(), path.c_str())) return false;
  FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
  if (!it) return false;
  FLAC__metadata_iterator_init(it, chain.get());
  const FLAC__StreamMetadata* info = FLAC__metadata_iterator_get_block(it);
  // STREAMINFO's total sample count becomes the lead-out offset.
  const uint64_t total = info->data.stream_info.total_samples;
  bool ok = true;
  if (!trackStarts.empty()) {
    FLAC__StreamMetadata* cue = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    // Not a CD: offsets need not be multiples of 588 samples.
    cue->data.cue_sheet.is_cd = false;
    cue->data.cue_sheet.lead_in = 0;
    // The loop runs once more than there are starts, and the last pass makes the lead-out: starts
    // {0, 44100} give track 1 at 0, track 2 at 44100 and track 255 at the total.
    for (size_t i = 0; ok && i <= trackStarts.size(); ++i) {
      const bool leadOut = i == trackStarts.size();
      ok = FLAC__metadata_object_cuesheet_insert_blank_track(cue, static_cast<unsigned>(i));
      // The reference is taken after the insert, because inserting may move the track array.
      FLAC__StreamMetadata_CueSheet_Track& track = cue->data.cue_sheet.tracks[i];
      track.number = leadOut ? 255 : static_cast<FLAC__byte>(i + 1);
      track.offset = leadOut ? total : trackStarts[i];
      track.type = 0;
      // Each audio track gets index 1 at offset 0, relative to its own start; the lead-out gets no
      // index.
      if (ok && !leadOut) {
        FLAC__StreamMetadata_CueSheet_Index index{};
        index.number = 1;
        index.offset = 0;
        ok = FLAC__metadata_object_cuesheet_track_insert_index(cue, static_cast<unsigned>(i), 0, index);
      }
    }
    // After the insert the iterator points at the new block, so the comment block below lands
    // after the cue block.
    ok = ok && FLAC__metadata_iterator_insert_block_after(it, cue);
    if (!ok) FLAC__metadata_object_delete(cue);
  }
  if (ok && !cueText.empty()) {
    FLAC__StreamMetadata* tags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata_VorbisComment_Entry entry{};
    // With copy false, the comment block takes over the buffer that from_name_value_pair allocated
    // for the entry.
    ok = FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "CUESHEET", cueText.c_str()) &&
         FLAC__metadata_object_vorbiscomment_append_comment(tags, entry, /*copy=*/false) &&
         FLAC__metadata_iterator_insert_block_after(it, tags);
    if (!ok) FLAC__metadata_object_delete(tags);
  }
  FLAC__metadata_iterator_delete(it);
  // use_padding lets libFLAC fit the new blocks into existing padding instead of rewriting the
  // whole file where it can.
  return ok && FLAC__metadata_chain_write(chain.get(), /*use_padding=*/true, /*preserve_file_stats=*/false);
}
