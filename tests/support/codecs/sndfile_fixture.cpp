/*
 * Writes test audio through libsndfile into a growable byte vector via virtual I/O callbacks, and
 * reads bytes back the same way to give a reference. Each call owns its own MemoryFile. The
 * callback table is shared, and each call passes its file as user data. Samples move in one of
 * three forms, chosen from the codec part of the format, for writing and for reading alike.
 */
#include "support/codecs/sndfile_fixture.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "support/wav_writer.h"

namespace {

// A file in memory for libsndfile's virtual I/O: it writes headers back after the data.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  sf_count_t pos = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
// A position below 0 is clamped to 0. A position past the end is allowed, and a later Write fills
// the gap with zeros.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size()) : 0;
  f->pos = std::max<sf_count_t>(base + offset, 0);
  return f->pos;
}
sf_count_t Read(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  // Returns 0 at or past the end.
  const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(f->bytes.size()) - f->pos, 0, count);
  if (n > 0) std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
  f->pos += n;
  return n;
}
sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  // Grows the vector only when a write reaches past its end, so header rewrites at earlier
  // positions overwrite in place.
  if (f->bytes.size() < static_cast<size_t>(f->pos + count)) f->bytes.resize(static_cast<size_t>(f->pos + count));
  std::memcpy(f->bytes.data() + f->pos, ptr, static_cast<size_t>(count));
  f->pos += count;
  return count;
}
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

SF_VIRTUAL_IO kIo = {&Length, &Seek, &Read, &Write, &Tell};

enum class Form { Short, Int, Float };

// 24 and 32-bit PCM use ints, and float and double use floats. Every other codec, including 8 and
// 16-bit PCM, A-law, µ-law and ADPCM, goes through shorts.
Form FormOf(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return Form::Int;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return Form::Float;
    default: return Form::Short;
  }
}

}  // namespace

std::vector<uint8_t> EncodeSndfile(const SndfileEncoding& e) {
  MemoryFile file;
  SF_INFO info{};
  info.channels = e.channels;
  info.samplerate = e.sampleRate;
  info.format = e.format;
  SNDFILE* sf = sf_open_virtual(&kIo, SFM_WRITE, &info, &file);
  if (!sf) return {};
  for (const auto& [which, text] : e.strings) sf_set_string(sf, which, text.c_str());
  const std::vector<int16_t> s16 = TestPattern16(e.frames, e.channels, e.seed);
  sf_count_t written = 0;
  switch (FormOf(e.format)) {
    case Form::Short: written = sf_writef_short(sf, s16.data(), e.frames); break;
    case Form::Int: {
      std::vector<int32_t> s32(s16.size());
      // Moves each 16-bit sample into the top half and adds (i % 251) << 8 so bits 8 to 15 are not
      // all zero. The added part is at most 250·256 = 64000, under one 16-bit step. For example,
      // sample 1 at i = 3 becomes 65536 + 768 = 66304.
      for (size_t i = 0; i < s32.size(); ++i) s32[i] = (s16[i] * 65536) + static_cast<int32_t>((i % 251) << 8);
      written = sf_writef_int(sf, s32.data(), e.frames);
      break;
    }
    case Form::Float: {
      std::vector<float> f(s16.size());
      // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
      for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(s16[i]) / 32768.0f;
      written = sf_writef_float(sf, f.data(), e.frames);
      break;
    }
  }
  // Closing writes the final headers through the callbacks, so the bytes are taken only after this
  // call.
  sf_close(sf);
  // A short write gives an empty vector.
  return written == e.frames ? file.bytes : std::vector<uint8_t>();
}

SndfileReference DecodeSndfileReference(const std::vector<uint8_t>& bytes) {
  SndfileReference ref;
  MemoryFile file;
  file.bytes = bytes;
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&kIo, SFM_READ, &info, &file);
  if (!sf) return ref;
  // ok records only that the bytes opened. A later read error just ends the loop.
  ref.ok = true;
  ref.channels = info.channels;
  ref.sampleRate = info.samplerate;
  ref.format = info.format;
  ref.frames = info.frames;
  // Room for 1000 frames. The max with 1 keeps the size nonzero when the channel count is 0.
  const size_t chunk = 1000 * static_cast<size_t>(std::max(info.channels, 1));
  for (;;) {
    sf_count_t got = 0;
    switch (FormOf(info.format)) {
      case Form::Short: {
        const size_t at = ref.shorts.size();
        ref.shorts.resize(at + chunk);
        got = sf_readf_short(sf, ref.shorts.data() + at, 1000);
        // Grows by a full chunk, reads, then cuts back to what arrived. A final read of 300 stereo
        // frames therefore keeps 600 values.
        ref.shorts.resize(at + static_cast<size_t>(std::max<sf_count_t>(got, 0)) * info.channels);
        break;
      }
      case Form::Int: {
        const size_t at = ref.ints.size();
        ref.ints.resize(at + chunk);
        got = sf_readf_int(sf, ref.ints.data() + at, 1000);
        ref.ints.resize(at + static_cast<size_t>(std::max<sf_count_t>(got, 0)) * info.channels);
        break;
      }
      case Form::Float: {
        const size_t at = ref.floats.size();
        ref.floats.resize(at + chunk);
        got = sf_readf_float(sf, ref.floats.data() + at, 1000);
        ref.floats.resize(at + static_cast<size_t>(std::max<sf_count_t>(got, 0)) * info.channels);
        break;
      }
    }
    if (got <= 0) break;
  }
  sf_close(sf);
  return ref;
}
