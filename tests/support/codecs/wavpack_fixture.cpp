/*
 * Builds WavPack files in memory and decodes them back with libwavpack as a reference.
 * EncodeWavPack feeds WavPackTestSignal's samples to the encoder, which hands each finished block
 * to AppendBlock; that callback grows file.wv, and also file.wvc when hybrid is set.
 * DecodeWavPackReference wraps each byte vector in a MemoryInput and opens it through kReader.
 * kReader is a table of callbacks that read, seek and push back one byte over that vector. It then
 * unpacks 1000 frames at a time until a call returns none. The MemoryInput objects live on the
 * stack, so the context is closed before the function returns.
 */
#include "support/codecs/wavpack_fixture.h"

#include <wavpack/wavpack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/wav_writer.h"

namespace {

// Output callback. id is the vector given to WavpackOpenFileOutput, and each block is appended
// whole before returning 1.
int AppendBlock(void* id, void* data, int32_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(id);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + count);
  return 1;
}

// A file in memory for libwavpack's reader.
struct MemoryInput {
  const std::vector<uint8_t>* bytes = nullptr;
  int64_t pos = 0;
  // One byte handed back by PushBack, or -1 when there is none. Read delivers it before the
  // vector's bytes resume at pos.
  int pushed = -1;
};

int32_t Read(void* id, void* data, int32_t count) {
  auto* in = static_cast<MemoryInput*>(id);
  auto* out = static_cast<uint8_t*>(data);
  int32_t done = 0;
  // The pushed byte is consumed first without moving pos, because pos already sits past it.
  if (count > 0 && in->pushed >= 0) {
    out[done++] = static_cast<uint8_t>(in->pushed);
    in->pushed = -1;
  }
  const int64_t left = static_cast<int64_t>(in->bytes->size()) - in->pos;
  // The clamp keeps a position past the end from giving a negative count. With 10 bytes left,
  // count 4096 and one pushed byte, n is 10 and 11 is returned.
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(left, 0, count - done));
  if (n > 0) std::memcpy(out + done, in->bytes->data() + in->pos, static_cast<size_t>(n));
  in->pos += n;
  return done + n;
}
int32_t Write(void*, void*, int32_t) { return 0; }
int64_t GetPos(void* id) {
  auto* in = static_cast<MemoryInput*>(id);
  // Counting the pending pushed byte makes a push-back look like a step back of one.
  return in->pos - (in->pushed >= 0 ? 1 : 0);
}
int SetPosAbs(void* id, int64_t pos) {
  auto* in = static_cast<MemoryInput*>(id);
  // Any seek drops the pushed byte. The target is clamped into [0, size], so a seek before the
  // start lands on 0 and one past the end lands on size; 0 is returned either way.
  in->pushed = -1;
  in->pos = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(in->bytes->size()));
  return 0;
}
int SetPosRel(void* id, int64_t delta, int mode) {
  auto* in = static_cast<MemoryInput*>(id);
  // SEEK_CUR counts from GetPos, which includes a pending pushed byte. Any mode other than
  // SEEK_CUR or SEEK_END counts from 0.
  const int64_t base = mode == SEEK_CUR ? GetPos(id) : mode == SEEK_END ? static_cast<int64_t>(in->bytes->size()) : 0;
  return SetPosAbs(id, base + delta);
}
int PushBack(void* id, int c) {
  // Only the low byte is kept, and a second push-back replaces the first.
  static_cast<MemoryInput*>(id)->pushed = c & 0xFF;
  return c;
}
int64_t Length(void* id) { return static_cast<int64_t>(static_cast<MemoryInput*>(id)->bytes->size()); }
int CanSeek(void*) { return 1; }
int Truncate(void*) { return -1; }
int Close(void*) { return 0; }

// This is a positional initializer, so the functions must stay in the member order of
// WavpackStreamReader64.
WavpackStreamReader64 kReader = {&Read, &Write, &GetPos, &SetPosAbs, &SetPosRel, &PushBack, &Length, &CanSeek, &Truncate, &Close};

}  // namespace

// Every width comes from the same 16-bit pattern. For 8-bit the sample is v >> 8, so 1000 becomes
// 3. For 24 and 32 bits it is shifted up and the new low bits are filled with i % 251 or i %
// 65521. For float, v / 32768 is stored as raw bits in the int32.
std::vector<int32_t> WavPackTestSignal(const WavPackEncoding& e) {
  const std::vector<int16_t> s16 = TestPattern16(e.frames, e.channels, e.seed);
  std::vector<int32_t> out(s16.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const int32_t v = s16[i];
    // isFloat takes precedence over bytesPerSample, and any width above 3 goes to the 32-bit
    // branch.
    switch (e.isFloat ? 0 : e.bytesPerSample) {
      case 0: {
        const float f = static_cast<float>(v) / 32768.0f;
        std::memcpy(&out[i], &f, sizeof f);
        break;
      }
      case 1: out[i] = v >> 8; break;
      case 2: out[i] = v; break;
      case 3: out[i] = v * 256 + static_cast<int32_t>(i % 251); break;
      default: out[i] = v * 65536 + static_cast<int32_t>(i % 65521); break;
    }
  }
  return out;
}

WavPackFile EncodeWavPack(const WavPackEncoding& e) {
  WavPackFile file;
  // If the output cannot be opened, an empty file is returned.
  WavpackContext* wpc = WavpackOpenFileOutput(&AppendBlock, &file.wv, e.hybrid ? &file.wvc : nullptr);
  if (!wpc) return {};
  WavpackConfig config{};
  config.num_channels = e.channels;
  config.sample_rate = e.sampleRate;
  config.bytes_per_sample = e.bytesPerSample;
  config.bits_per_sample = e.bytesPerSample * 8;
  // The mask is 4 for mono, 3 for stereo, and otherwise the low `channels` bits set; 6 channels
  // gives 0x3F.
  config.channel_mask = e.channels == 1 ? 4 : e.channels == 2 ? 3 : (1 << e.channels) - 1;
  if (e.isFloat) config.float_norm_exp = 127;
  config.block_samples = e.blockFrames;
  if (e.hybrid) {
    config.flags |= CONFIG_HYBRID_FLAG | CONFIG_CREATE_WVC;
    config.bitrate = e.hybridBitsPerSample;
  }
  std::vector<int32_t> signal = WavPackTestSignal(e);
  // The MD5 flag is set only for exactly 16 bytes, and they are stored whether or not they match
  // the signal.
  if (e.md5.size() == 16) config.flags |= CONFIG_MD5_CHECKSUM;
  std::vector<uint8_t> md5 = e.md5;
  // Short-circuit order: a failing step skips the rest, and tags are appended only after the
  // flush. On any failure the context is still closed, but an empty WavPackFile is returned.
  bool ok = WavpackSetConfiguration64(wpc, &config, e.frames, nullptr) && WavpackPackInit(wpc) &&
            WavpackPackSamples(wpc, signal.data(), static_cast<uint32_t>(e.frames)) &&
            (md5.size() != 16 || WavpackStoreMD5Sum(wpc, md5.data())) && WavpackFlushSamples(wpc);
  for (const auto& [item, value] : e.tags)
    ok = ok && WavpackAppendTagItem(wpc, item.c_str(), value.c_str(), static_cast<int>(value.size()));
  // A tag is written only when items were appended.
  if (ok && !e.tags.empty()) ok = WavpackWriteTag(wpc);
  WavpackCloseFile(wpc);
  return ok ? file : WavPackFile{};
}

WavPackReference DecodeWavPackReference(const std::vector<uint8_t>& wv, const std::vector<uint8_t>& wvc) {
  WavPackReference ref;
  MemoryInput main{&wv};
  MemoryInput correction{&wvc};
  char error[80] = {};
  // OPEN_WVC is requested only when a correction file is given, and DSD streams are asked for as
  // PCM.
  WavpackContext* wpc = WavpackOpenFileInputEx64(&kReader, &main, wvc.empty() ? nullptr : &correction, error,
                                                 (wvc.empty() ? 0 : OPEN_WVC) | OPEN_DSD_AS_PCM, 0);
  if (!wpc) return ref;
  ref.ok = true;
  ref.channels = WavpackGetNumChannels(wpc);
  ref.bytesPerSample = WavpackGetBytesPerSample(wpc);
  ref.isFloat = (WavpackGetMode(wpc) & MODE_FLOAT) != 0;
  ref.frames = WavpackGetNumSamples64(wpc);
  // Room for 1000 frames, with at least one channel so a zero channel count still allocates.
  std::vector<int32_t> chunk(1000 * static_cast<size_t>(std::max(ref.channels, 1)));
  for (;;) {
    const uint32_t got = WavpackUnpackSamples(wpc, chunk.data(), 1000);
    // A return of zero ends the loop, whether at the end of the stream or on failure; samples
    // decoded up to then are kept.
    if (got == 0) break;
    ref.samples.insert(ref.samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got) * ref.channels);
  }
  WavpackCloseFile(wpc);
  return ref;
}
