#include "engine/decoders/staged_block.h"

#include <algorithm>
#include <cstring>

int64_t StagedBlock::Decoder::ReadDirect(uint8_t*, int32_t) { return -1; }

int32_t StagedBlock::Fill(IMvMusic& source, Decoder& decoder, uint8_t* buffer, int32_t bytes) {
  if (bytes <= 0 || source.status.load() == 0) return 0;
  if (rewindPending_) {
    Reset();
    if (!decoder.Rewind()) {
      source.status = 0;
      return 0;
    }
  }
  int32_t total = 0;
  int32_t totalAtRewind = -1;
  while (bytes > 0) {
    int64_t n = 0;
    if (read_ < staged_) {
      n = std::min<int64_t>(bytes, staged_ - read_);
      std::memcpy(buffer, bytes_.data() + read_, static_cast<size_t>(n));
      read_ += n;
    } else if ((n = decoder.ReadDirect(buffer, bytes)) < 0) {
      n = 0;
      if (decoder.DecodeBlock()) continue;
    }
    if (n > 0) {
      buffer += n;
      bytes -= static_cast<int32_t>(n);
      total += static_cast<int32_t>(n);
      source.position.fetch_add(n);
      continue;
    }
    // End of the data. One that is not the true end stops the source where it broke, looping
    // or not, and says why.
    if (const char* why = decoder.Fault()) {
      source.fault = why;
      source.status = 0;
      rewindPending_ = true;
      break;
    }
    // A part of a source whose format changes: it ends like the source, and whoever drives the
    // source moves it on (IMvMusic::EnterPart).
    if (const int32_t next = decoder.PartAfter(source.loopMode.load() != 0); next >= 0) {
      source.partAfter = next;
      source.status = 0;
      break;
    }
    if (source.loopMode.load() == 0) {
      source.status = 0;
      source.position = 0;
      rewindPending_ = true;
      break;
    }
    // Loop: continue from frame 0 in the same request. A pass that yields nothing at all (an
    // unplayable file) ends the source instead of spinning.
    Clear();
    if (totalAtRewind == total || !decoder.Rewind()) {
      source.status = 0;
      break;
    }
    totalAtRewind = total;
    source.position = 0;
  }
  return total;
}
