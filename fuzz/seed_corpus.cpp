// Writes the fuzzer's seed corpus into the folder given: small valid files of every layout the
// loaders know, so that mutations start from inputs that reach deep into the decoders.
#include <cstdio>
#include <string>
#include <vector>

#include "wav_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<int16_t> pattern = TestPattern16(48, 6);

  struct Seed {
    const char* name;
    WavSpec spec;
    std::vector<uint8_t> pcm;
  };
  std::vector<Seed> seeds;
  auto add = [&](const char* name, WavSpec spec, std::vector<uint8_t> pcm) { seeds.push_back({name, spec, pcm}); };

  add("wav-16-stereo", {}, Pcm16(TestPattern16(64, 2)));
  WavSpec s;
  s.channels = 1, s.bits = 8, s.sampleRate = 8000;
  add("wav-8-mono-odd", s, std::vector<uint8_t>(63, 0x80));
  s = {};
  s.bits = 24;
  add("wav-24", s, Pcm24({1, -1, 8388607, -8388608, 0, 4096}));
  s = {};
  s.bits = 32;
  add("wav-32-int", s, Pcm32({1, -1, 2147483647, 0}));
  s = {};
  s.formatTag = 3, s.bits = 32, s.channels = 1;
  add("wav-float", s, PcmF32({0.5f, -0.5f, 1.0f}));
  s = {};
  s.formatTag = 3, s.bits = 64;
  add("wav-double", s, PcmF64({0.25, -0.25}));
  s = {};
  s.formatTag = 0xFFFE, s.channels = 6, s.channelMask = 0x3F;
  add("wav-ext-51", s, Pcm16(pattern));
  s = {};
  s.chunksBeforeFmt = {{"JUNK", std::vector<uint8_t>(5, 0)}};
  s.chunksBefore = {{"LIST", std::vector<uint8_t>(3, 'x')}};
  s.chunksAfter = {{"id3 ", std::vector<uint8_t>(4, 'y')}};
  add("wav-chunks", s, Pcm16(TestPattern16(16, 2)));
  s = {};
  s.overrideDataSize = true, s.dataSize = 0xFFFFFFFF;
  add("wav-streamed", s, Pcm16(TestPattern16(16, 2)));

  for (const Seed& seed : seeds) {
    if (!WriteFile(dir + "/" + seed.name, MakeWav(seed.spec, seed.pcm))) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), seed.name);
      return 1;
    }
  }
  return 0;
}
