/*
 * Streams float frames into a WAVE file. Open writes a header that claims zero frames, Write
 * appends the raw floats and counts the frames, and Close seeks back and rewrites the header with
 * the real counts. A failed step sets failed_; later Writes then refuse, and Close skips the
 * rewrite but still closes the file.
 */
#include "app/float_wav_writer.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

// The samples are written with fwrite straight from memory, and WAVE stores little-endian bytes,
// so a big-endian build is refused at compile time.
static_assert(std::endian::native == std::endian::little, "the WAV writer stores floats as they lie in memory");

namespace {

// Stores the low 16 bits least significant byte first.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// The header for `frames` frames (kHeaderBytes).
void MakeHeader(uint8_t* h, int64_t frames, int32_t rate) {
  // Frames times 2 channels times 4 bytes. Write caps the total at kMaxFrames, so the product fits
  // in 32 bits.
  const uint32_t dataBytes = static_cast<uint32_t>(frames * FloatWavWriter::kChannels * 4);
  const uint32_t blockAlign = FloatWavWriter::kChannels * 4;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its own first 8 bytes: the other 50 header bytes plus
  // the data.
  Put32(h + 4, static_cast<uint32_t>(FloatWavWriter::kHeaderBytes - 8) + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 18);
  Put16(h + 20, 3);  // IEEE float
  Put16(h + 22, FloatWavWriter::kChannels);
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate) * blockAlign);
  Put16(h + 32, blockAlign);
  Put16(h + 34, 32);
  Put16(h + 36, 0);  // no extension
  std::memcpy(h + 38, "fact", 4);
  Put32(h + 42, 4);
  Put32(h + 46, static_cast<uint32_t>(frames));  // frames per channel
  std::memcpy(h + 50, "data", 4);
  Put32(h + 54, dataBytes);
}

}  // namespace

FloatWavWriter::~FloatWavWriter() {
  if (file_) std::fclose(file_);
}

bool FloatWavWriter::Open(const std::string& path, int32_t rateHz) {
  // A second Open on a writer that is still open is refused; Close first.
  if (file_) return false;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  // stdio's own buffer (4 KiB) makes a system call per 512 frames: a render is written in
  // large pieces instead. Given before the first write, as setvbuf must be.
  buffer_.resize(kBufferBytes);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  frames_ = 0;
  // A rate of 0 or below falls back to 44100 Hz.
  rate_ = rateHz > 0 ? rateHz : kSampleRate;
  failed_ = false;
  uint8_t header[kHeaderBytes];
  MakeHeader(header, 0, rate_);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
  return !failed_;
}

bool FloatWavWriter::Write(const float* samples, int64_t frames) {
  if (!file_ || failed_ || frames < 0) return false;
  // Written as a subtraction so that frames_ + frames is never computed and cannot overflow.
  if (frames > kMaxFrames - frames_) {
    errno = EFBIG;
    failed_ = true;
    return false;
  }
  const size_t count = static_cast<size_t>(frames) * kChannels;
  if (std::fwrite(samples, sizeof(float), count, file_) != count) {
    failed_ = true;
    return false;
  }
  frames_ += frames;
  return true;
}

bool FloatWavWriter::Close() {
  if (!file_) return false;
  bool ok = !failed_;
  if (ok) {
    uint8_t header[kHeaderBytes];
    MakeHeader(header, frames_, rate_);
    ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file_) == sizeof header;
  }
  // fclose may overwrite errno, so the earlier failure's errno is put back when fclose itself
  // succeeds.
  const int saved = errno;
  if (std::fclose(file_) != 0) ok = false;
  else if (!ok) errno = saved;
  file_ = nullptr;
  return ok;
}
