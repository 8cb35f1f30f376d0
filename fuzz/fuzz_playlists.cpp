// libFuzzer harness for the playlist and cue sheet readers: any bytes, as text of any encoding,
// through the kind probe and every reader. None may crash, hang or read out of bounds; the
// readers are pure functions over text, so nothing on disk is touched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/cue_sheet_reader.h"
#include "app/m3u_reader.h"
#include "app/playlist_reader.h"
#include "app/playlist_text.h"
#include "app/pls_reader.h"
#include "app/xspf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)PlaylistKindOf(bytes, "x.cue");
  (void)PlaylistKindOf(bytes, "x.m3u");
  const std::string text = PlaylistTextToUtf8(bytes);
  for (const PlaylistItem& item : ReadM3u(text)) (void)FileUrlToPath(item.location);
  (void)ReadPls(text);
  std::vector<PlaylistItem> items;
  std::string why;
  (void)ReadXspf(text, items, &why);
  CueSheet sheet;
  if (ReadCueSheet(text, sheet, &why)) {
    for (const CueFile& file : sheet.files)
      for (const CueTrack& track : file.tracks) (void)CdFramesToFrames(track.startCdFrames, 192000);
  }
  return 0;
}
