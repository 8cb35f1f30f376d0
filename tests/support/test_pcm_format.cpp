/*
 * Reads and writes the test PCM layout. Loader accepts only files of at least the 17-byte header
 * and at most 1 GiB that start with the magic, reads the three header fields, copies the rest into
 * a TestSource and answers it. MakeTestPcmFile writes the same layout, little endian.
 */
#include "support/test_pcm_format.h"

#include <cstring>
#include <mutex>
#include <string>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "engine/frontend/t_music.h"
#include "support/test_source.h"

namespace {

constexpr char kMagic[] = "MVTESTPCM";
// The 9 magic bytes, then 2 for channels, 2 for bits and 4 for the rate: 17.
constexpr int64_t kHeader = 9 + 2 + 2 + 4;
constexpr int64_t kMaxBytes = int64_t{1} << 30;

class TMusicTestPcm final : public TMusic {
 public:
  static LoadAnswer Loader(MvStreamPtr stream, const MusicOrigin&) {
    if (!stream) return LoadAnswer::NotMine(nullptr);
    const int64_t size = stream->Size();
    if (size < kHeader || size > kMaxBytes) return LoadAnswer::NotMine(std::move(stream));
    if (stream->ReadString(9) != kMagic) return LoadAnswer::NotMine(std::move(stream));
    const uint16_t channels = stream->ReadShort();
    const uint16_t bits = stream->ReadShort();
    const auto rate = static_cast<uint32_t>(stream->ReadInt());
    // Everything after the header is taken as PCM, with no check against channels or bits.
    std::vector<uint8_t> pcm(static_cast<size_t>(size - kHeader));
    if (!pcm.empty() && stream->Read(pcm.data(), static_cast<int32_t>(pcm.size())) != static_cast<int32_t>(pcm.size())) {
      return LoadAnswer::Refused(std::move(stream), "test PCM: cut short");
    }
    MvRef<TestSource> source(TestSource::Create(std::move(pcm), channels, bits, static_cast<int32_t>(rate)));
    // The raw pointer is taken before stream is moved into Answer, after which stream cannot be
    // used; the source then keeps it in ownedStream.
    IMvStream* raw = stream.get();
    LoadAnswer answer = Answer<TMusicTestPcm>(std::move(stream), source, "");
    source->ownedStream.reset(raw);
    return answer;
  }
};

void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  // Low byte first: 44100 (0xAC44) is written as 0x44 0xAC 0x00 0x00.
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> MakeTestPcmFile(const std::vector<uint8_t>& pcm, uint16_t channels, uint16_t bits,
                                     uint32_t sampleRate) {
  // Only the 9 characters of kMagic, without its terminating NUL.
  std::vector<uint8_t> file(kMagic, kMagic + 9);
  Put(file, channels, 2);
  Put(file, bits, 2);
  Put(file, sampleRate, 4);
  file.insert(file.end(), pcm.begin(), pcm.end());
  return file;
}

void RegisterTestPcmFormat() {
  static std::once_flag once;
  // call_once makes repeated calls register a single loader, with the front end initialized before
  // it.
  std::call_once(once, [] {
    MvFrontendInit();
    MvLoader::Create(&TMusicTestPcm::Loader, "Test PCM", "mvtest");
  });
}
