/*
 * Serves PCM held in memory as a source. Create sets its format fields and marks it seekable and
 * ready. FillBuffer copies from the current byte position, counts calls and bytes asked, caps each
 * fill at maxFill, and wraps at the end or ends the stream. Seek turns a target into a byte
 * position and makes the stream ready again. SamplesToBytes builds 16-bit little-endian data for
 * it.
 */
#include "support/test_source.h"

#include <algorithm>
#include <cstring>

TestSource* TestSource::Create(std::vector<uint8_t> pcm, int32_t channelCount, int32_t bitCount, int32_t rate) {
  auto* source = new TestSource;
  source->pcm_ = std::move(pcm);
  source->channels.store(channelCount);
  source->bits.store(bitCount);
  source->sampleRate.store(rate);
  source->length.store(static_cast<int64_t>(source->pcm_.size()));
  source->seekable.store(1);
  source->status.store(1);
  return source;
}

TestSource::~TestSource() = default;

int32_t TestSource::FillBuffer(uint8_t* buffer, int32_t n) {
  // Counted before the early return, so every call is counted.
  fills.fetch_add(1);
  bytesAsked.fetch_add(n);
  if (n <= 0 || status.load() == 0) return 0;
  const int64_t size = static_cast<int64_t>(pcm_.size());
  // maxFill of 0 or less means no cap: n 4096 with maxFill 1000 copies at most 1000 bytes.
  const int64_t limit = maxFill.load() > 0 ? std::min<int64_t>(n, maxFill.load()) : n;
  int64_t total = 0;
  while (total < limit && size > 0) {
    const int64_t pos = std::clamp<int64_t>(position.load(), 0, size);
    const int64_t take = std::min(limit - total, size - pos);
    std::memcpy(buffer + total, pcm_.data() + pos, static_cast<size_t>(take));
    total += take;
    position.store(pos + take);
    // At the end the position goes back to 0. Without loopMode, status 0 makes later fills answer
    // 0 until Seek sets it back to 1; with it, copying goes on from the start.
    if (pos + take >= size) {
      position.store(0);
      if (loopMode.load() == 0) {
        status.store(0);
        break;
      }
    }
  }
  return static_cast<int32_t>(total);
}

int64_t TestSource::Seek(int64_t target, int32_t unit) {
  const int32_t frameBytes = Pcm().FrameBytes();
  int64_t frames = 0;
  // Byte targets round down to whole frames (frameBytes 4, target 10 gives position 8); any other
  // unit leaves 0; the result is clamped to the length.
  if (unit == kUnitBytes && frameBytes > 0) frames = target / frameBytes;
  if (unit == kUnitFrames) frames = target;
  position.store(std::clamp<int64_t>(frames * frameBytes, 0, length.load()));
  status.store(1);
  return position.load();
}

std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return bytes;
}
