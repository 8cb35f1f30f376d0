// Writes the fuzzers' seed corpus into the folder given: small valid files of every layout the
// loaders know, so that mutations start from inputs that reach deep into the decoders. File
// names start with the format's fuzzer ("wav-", "flac-", "ogg-", "opus-", "mp3-", "mod-",
// "openmpt-", "sndfile-", "wavpack-", "ffmpeg-"), which is
// how scripts/fuzz.sh hands each per-format fuzzer its own seeds.
#include <cstdio>
#include <string>
#include <vector>

#include <sndfile.h>

#include "support/codecs/ffmpeg_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/module_writer.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/wav_writer.h"

namespace {

struct Seed {
  std::string name;
  std::vector<uint8_t> bytes;
};

void AddWavSeeds(std::vector<Seed>& seeds) {
  auto add = [&](const char* name, WavLayout spec, std::vector<uint8_t> pcm) {
    seeds.push_back({name, MakeWav(spec, pcm)});
  };
  add("wav-16-stereo", {}, Pcm16(TestPattern16(64, 2)));
  WavLayout s;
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
  add("wav-ext-51", s, Pcm16(TestPattern16(48, 6)));
  s = {};
  s.chunksBeforeFmt = {{"JUNK", std::vector<uint8_t>(5, 0)}};
  s.chunksBefore = {{"LIST", std::vector<uint8_t>(3, 'x')}};
  s.chunksAfter = {{"id3 ", std::vector<uint8_t>(4, 'y')}};
  add("wav-chunks", s, Pcm16(TestPattern16(16, 2)));
  s = {};
  s.overrideDataSize = true, s.dataSize = 0xFFFFFFFF;
  add("wav-streamed", s, Pcm16(TestPattern16(16, 2)));
  s = {};
  s.form = "RF64";
  s.chunksAfter = {{"LIST", std::vector<uint8_t>(5, 'z')}};
  add("wav-rf64", s, Pcm16(TestPattern16(16, 2)));
  s = {};
  s.form = "BW64", s.bits = 24;
  s.chunksBefore = {{"bext", std::vector<uint8_t>(40, 'b')}};
  s.ds64Table = {"bext"};
  add("wav-bw64-table", s, Pcm24({1, -1, 8388607, -8388608}));
  s = {};
  s.form = "RF64", s.omitDs64 = true, s.formatTag = 0xFFFE;
  add("wav-rf64-no-ds64", s, Pcm16(TestPattern16(16, 2)));
}

// Short streams (a few FLAC frames) so that mutations stay fast: every depth class, mono,
// multichannel, several metadata blocks, an unknown total, a last frame shorter than the rest.
void AddFlacSeeds(std::vector<Seed>& seeds) {
  struct Case {
    const char* name;
    FlacEncoding spec;
  };
  auto spec = [](uint32_t channels, uint32_t bits, int64_t frames, uint32_t blocksize) {
    FlacEncoding s;
    s.channels = channels, s.bits = bits, s.frames = frames, s.blocksize = blocksize;
    return s;
  };
  std::vector<Case> cases = {
      {"flac-16-stereo", spec(2, 16, 1500, 576)},
      {"flac-16-mono", spec(1, 16, 1100, 1152)},
      {"flac-24-stereo", spec(2, 24, 700, 256)},
      {"flac-8-mono", spec(1, 8, 900, 192)},
      {"flac-6ch", spec(6, 16, 500, 256)},
      {"flac-32-stereo", spec(2, 32, 300, 192)},
      {"flac-12-3ch", spec(3, 12, 400, 192)},
  };
  FlacEncoding tagged = spec(2, 16, 1000, 512);
  tagged.tags = {"TITLE=seed", "ARTIST=mv"};
  tagged.paddingBlocks = 3;
  tagged.applicationBlock = true;
  cases.push_back({"flac-metadata", tagged});
  FlacEncoding untotalled = spec(2, 16, 800, 256);
  untotalled.writeTotal = false;
  untotalled.seekTable = false;
  cases.push_back({"flac-no-total", untotalled});
  FlacEncoding odd = spec(2, 16, 1000, 4608);
  odd.sampleRate = 96000;
  odd.compression = 0;
  cases.push_back({"flac-96k-verbatim", odd});
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = EncodeFlac(c.spec);
    if (!bytes.empty()) seeds.push_back({c.name, std::move(bytes)});
  }
  // The same loader takes FLAC behind ID3v2 tags (the length of a stream without a total is
  // then learned behind the tag) and FLAC in Ogg (without a total it plays unmeasured).
  const struct {
    const char* name;
    bool footer;
    uint32_t tagBytes;
    FlacEncoding spec;
  } tagged3[] = {
      {"flac-id3", false, 200, spec(2, 16, 1000, 512)},
      {"flac-id3-footer", true, 40, spec(2, 16, 1000, 512)},
      {"flac-id3-no-total", false, 60, untotalled},
  };
  for (const auto& t : tagged3) {
    std::vector<uint8_t> bytes = Id3v2Tag(t.footer, t.tagBytes);
    const std::vector<uint8_t> stream = EncodeFlac(t.spec);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    seeds.push_back({t.name, std::move(bytes)});
  }
  FlacEncoding ogg = spec(2, 16, 1500, 576);
  FlacEncoding ogg24 = spec(1, 24, 700, 256);
  ogg24.tags = {"TITLE=seed"};
  FlacEncoding oggUntotalled = untotalled;
  for (const auto& [name, e] : {std::pair{"flac-ogg-16-stereo", ogg}, std::pair{"flac-ogg-24-mono", ogg24},
                                std::pair{"flac-ogg-no-total", oggUntotalled}}) {
    FlacEncoding inOgg = e;
    inOgg.ogg = true;
    std::vector<uint8_t> bytes = EncodeFlac(inOgg);
    if (!bytes.empty()) seeds.push_back({name, std::move(bytes)});
  }
}

void AddOggSeeds(std::vector<Seed>& seeds) {
  auto spec = [](int channels, long rate, int64_t frames, int serial) {
    VorbisEncoding s;
    s.channels = channels, s.sampleRate = rate, s.frames = frames, s.serial = serial;
    return s;
  };
  seeds.push_back({"ogg-stereo", EncodeVorbis(spec(2, 44100, 3000, 1))});
  seeds.push_back({"ogg-mono-22k", EncodeVorbis(spec(1, 22050, 2000, 2))});
  seeds.push_back({"ogg-51", EncodeVorbis(spec(6, 48000, 1500, 3))});
  VorbisEncoding tagged = spec(2, 44100, 1200, 4);
  tagged.tags = {"TITLE=seed", "ARTIST=mv"};
  seeds.push_back({"ogg-tags", EncodeVorbis(tagged)});
  std::vector<uint8_t> chained = EncodeVorbis(spec(2, 44100, 1500, 5));
  const std::vector<uint8_t> second = EncodeVorbis(spec(1, 32000, 1000, 6));
  chained.insert(chained.end(), second.begin(), second.end());
  seeds.push_back({"ogg-chained", std::move(chained)});
  // Links of other rates and channel counts, joined: the short first link, six channels, mono.
  std::vector<uint8_t> joined = EncodeVorbis(spec(2, 32000, 700, 7));
  for (const std::vector<uint8_t>& link : {EncodeVorbis(spec(6, 48000, 900, 8)), EncodeVorbis(spec(1, 8000, 500, 9))})
    joined.insert(joined.end(), link.begin(), link.end());
  seeds.push_back({"ogg-chained-joined", std::move(joined)});
}

// Opus: one link, several links of other channel counts and input rates, a header gain, six
// channels.
void AddOpusSeeds(std::vector<Seed>& seeds) {
  auto link = [](int channels, int rate, int64_t frames, uint32_t seed) {
    OpusLink l;
    l.channels = channels, l.inputRateHz = rate, l.frames = frames, l.seed = seed;
    return l;
  };
  OpusEncoding e;
  e.links = {link(2, 48000, 3000, 1)};
  e.links[0].tags = {"TITLE=seed", "ARTIST=mv"};
  seeds.push_back({"opus-stereo", EncodeOpus(e)});
  e.links = {link(1, 16000, 1000, 2)};
  e.headerGainQ8 = -3 * 256;
  seeds.push_back({"opus-mono-gain", EncodeOpus(e)});
  e.links = {link(6, 48000, 1500, 3)};
  e.headerGainQ8 = 0;
  seeds.push_back({"opus-51", EncodeOpus(e)});
  e.links = {link(2, 48000, 1000, 4), link(1, 44100, 900, 5), link(6, 48000, 700, 6)};
  seeds.push_back({"opus-chained", EncodeOpus(e)});
  // A last page claiming 2^62 frames: the length is a number from the file like any other.
  e.links = {link(2, 48000, 3000, 7)};
  seeds.push_back({"opus-huge-granule", WithLastGranule(EncodeOpus(e), int64_t{1} << 62)});
}

// MPEG audio: CBR and VBR, mono and stereo, MPEG-1, 2 and 2.5, behind ID3v2 and with ID3v1.
void AddMp3Seeds(std::vector<Seed>& seeds) {
  auto spec = [](int channels, int rate, int64_t frames, bool vbr, int kbps) {
    Mp3Encoding e;
    e.channels = channels, e.sampleRate = rate, e.frames = frames, e.vbr = vbr, e.bitrateKbps = kbps;
    return e;
  };
  seeds.push_back({"mp3-cbr-stereo", EncodeMp3(spec(2, 44100, 3000, false, 128))});
  Mp3Encoding tagged = spec(2, 44100, 3000, true, 0);
  tagged.id3v2 = tagged.id3v1 = true;
  seeds.push_back({"mp3-vbr-tags", EncodeMp3(tagged)});
  seeds.push_back({"mp3-mono-22k", EncodeMp3(spec(1, 22050, 2000, true, 0))});
  seeds.push_back({"mp3-8k-mpeg25", EncodeMp3(spec(1, 8000, 1500, false, 32))});
  seeds.push_back({"mp3-32k-48kbps", EncodeMp3(spec(2, 32000, 2500, false, 48))});
  // Damage to resynchronise past, and a header that promises frames the file does not hold.
  // (Under the fuzzers' 64 KiB input limit, whole.)
  const std::vector<uint8_t> longer = EncodeMp3(spec(2, 44100, 88200, false, 128));
  const std::vector<int64_t> frames = Mp3FrameOffsets(longer);
  if (frames.size() > 20) {
    const auto middle = static_cast<std::ptrdiff_t>(frames[frames.size() / 2]);
    std::vector<uint8_t> inserted(longer.begin(), longer.begin() + middle);
    const std::vector<uint8_t> garbage = Garbage(3000, 5);
    inserted.insert(inserted.end(), garbage.begin(), garbage.end());
    inserted.insert(inserted.end(), longer.begin() + middle, longer.end());
    seeds.push_back({"mp3-garbage-mid-file", inserted});
    seeds.push_back({"mp3-sync-broken", Mp3WithSyncBroken(longer, frames.size() / 3, 8)});
  }
  seeds.push_back({"mp3-overstated-count", Mp3WithFrameCountOff(longer, 300, true)});
}

// Tiny songs in every module layout: notes, speed and tempo changes, jumps, breaks, pitch
// slides, a looped and an unlooped sample.
void AddModuleSeeds(std::vector<Seed>& seeds) {
  ModuleSong song = SimpleSong(3, 64, 3, 150);
  ModuleSample oneShot;
  for (int i = 0; i < 200; ++i) oneShot.data.push_back(static_cast<int8_t>((i * 37) % 256 - 128));
  song.samples.push_back(oneShot);
  song.events.push_back({0, 8, 1, 67, 2, ModuleEffect::kPortaUp, 4});
  song.events.push_back({0, 16, 2, 48, 1, ModuleEffect::kPortaDown, 3});
  song.events.push_back({1, 4, 3, -1, 0, ModuleEffect::kSpeed, 2});
  song.events.push_back({1, 32, 1, -1, 0, ModuleEffect::kBreak, 8});
  song.events.push_back({2, 40, 2, 72, 2, ModuleEffect::kTempo, 90});
  song.events.push_back({2, 63, 3, -1, 0, ModuleEffect::kJump, 1});
  song.events.push_back({2, 4, 1, -1, 0, ModuleEffect::kPatternLoop, 0});
  song.events.push_back({2, 12, 1, -1, 0, ModuleEffect::kPatternLoop, 2});
  ModuleSong instruments = song;
  instruments.itInstruments = true;
  ModuleSong wide = SimpleSong(1, 64, 6, 125);
  wide.channels = 12;
  for (int c = 1; c < 12; ++c) wide.events.push_back({0, 4 * c, c, 48 + c, 1});
  seeds.push_back({"mod-mk", MakeMod(song)});
  seeds.push_back({"mod-old-15", MakeOldMod(song)});
  seeds.push_back({"mod-12ch", MakeMod(wide)});
  seeds.push_back({"mod-xm", MakeXm(song)});
  seeds.push_back({"mod-it-samples", MakeIt(song)});
  seeds.push_back({"mod-it-instruments", MakeIt(instruments)});
  seeds.push_back({"mod-s3m", MakeS3m(song)});
  seeds.push_back({"mod-s3m-gap", MakeS3m(song, 16)});

  // libopenmpt's loader gets every layout too (what DUMB refuses reaches it), and 669 songs.
  const size_t dumbSeeds = seeds.size();
  for (size_t i = 0; i < dumbSeeds; ++i)
    if (seeds[i].name.rfind("mod-", 0) == 0) seeds.push_back({"openmpt-" + seeds[i].name.substr(4), seeds[i].bytes});
  seeds.push_back({"openmpt-669", Make669(song)});
  seeds.push_back({"openmpt-669-wide", Make669(wide)});
}

// The containers and codecs libsndfile reads for us, a few hundred frames each.
void AddSndfileSeeds(std::vector<Seed>& seeds) {
  const struct {
    const char* name;
    int format;
    int channels;
  } cases[] = {
      {"sndfile-wav-alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1},
      {"sndfile-wav-ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2},
      {"sndfile-wav-ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2},
      {"sndfile-wav-msadpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1},
      {"sndfile-w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2},
      {"sndfile-aiff-24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2},
      {"sndfile-aifc-float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1},
      {"sndfile-aifc-ulaw", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 3},
      {"sndfile-caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2},
      {"sndfile-caf-alaw", SF_FORMAT_CAF | SF_FORMAT_ALAW, 6},
  };
  for (const auto& c : cases) {
    SndfileEncoding e;
    e.format = c.format;
    e.channels = c.channels;
    e.sampleRate = 8000;
    e.frames = 600;
    std::vector<uint8_t> bytes = EncodeSndfile(e);
    if (!bytes.empty()) seeds.push_back({c.name, std::move(bytes)});
  }
}

// Lossless files of each sample width, float, multichannel, tags, and a hybrid file (whose
// correction file a memory bank never has).
void AddWavPackSeeds(std::vector<Seed>& seeds) {
  auto spec = [](int channels, int bytes, int64_t frames) {
    WavPackEncoding e;
    e.channels = channels, e.bytesPerSample = bytes, e.frames = frames, e.blockFrames = 300;
    return e;
  };
  WavPackEncoding floats = spec(2, 4, 700);
  floats.isFloat = true;
  WavPackEncoding hybrid = spec(2, 2, 900);
  hybrid.hybrid = true;
  WavPackEncoding tagged = spec(1, 2, 500);
  tagged.tags = {{"Title", "seed"}, {"Track", "1"}};
  const std::pair<const char*, WavPackEncoding> cases[] = {
      {"wavpack-16-stereo", spec(2, 2, 1000)}, {"wavpack-8-mono", spec(1, 1, 800)},
      {"wavpack-24-stereo", spec(2, 3, 700)},  {"wavpack-32-6ch", spec(6, 4, 400)},
      {"wavpack-float", floats},              {"wavpack-hybrid", hybrid},
      {"wavpack-tags", tagged},
  };
  for (const auto& [name, e] : cases) {
    WavPackFile file = EncodeWavPack(e);
    if (!file.wv.empty()) seeds.push_back({name, std::move(file.wv)});
  }
}

// What only FFmpeg reads, made by the ffmpeg program: AAC and ALAC in MP4 (the index at the end
// and at the front), WMA, TTA. None when the program or an encoder is missing.
void AddFfmpegSeeds(std::vector<Seed>& seeds) {
  const struct {
    const char* name;
    const char* args;
    const char* extension;
    int channels;
  } cases[] = {
      {"ffmpeg-aac.m4a", "aac -b:a 64k", ".m4a", 2},
      {"ffmpeg-aac-faststart.m4a", "aac -b:a 32k -movflags +faststart", ".m4a", 1},
      {"ffmpeg-alac.m4a", "alac", ".m4a", 2},
      {"ffmpeg-wmav2.wma", "wmav2 -b:a 64k", ".wma", 2},
      {"ffmpeg-tta.tta", "tta", ".tta", 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = EncodeWithFfmpeg(TestPattern16(3000, c.channels), c.channels, 22050, 16, c.args, c.extension);
    if (!bytes.empty()) seeds.push_back({c.name, std::move(bytes)});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<Seed> seeds;
  AddWavSeeds(seeds);
  AddFlacSeeds(seeds);
  AddOggSeeds(seeds);
  AddOpusSeeds(seeds);
  AddMp3Seeds(seeds);
  AddModuleSeeds(seeds);
  AddSndfileSeeds(seeds);
  AddWavPackSeeds(seeds);
  AddFfmpegSeeds(seeds);
  for (const Seed& seed : seeds) {
    if (seed.bytes.empty() || !WriteFile(dir + "/" + seed.name, seed.bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), seed.name.c_str());
      return 1;
    }
  }
  return 0;
}
