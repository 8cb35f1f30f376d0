// What every file decoder promises the playback channel, as one suite over {loader, fixture},
// from a memory stream and from a file: the bytes of a straight decode whatever the request
// sizes, a clean end and a restart from the top, seamless loops, sample-exact seeks, damaged
// input that ends without overrun, and a refused input left untouched for the next loader.
// Tracker modules share only the last: their length, seeks and loops are DUMB's song positions,
// not sample-exact (dumb_player_test.cpp). Format-specific behaviour stays in
// <format>_player_test.cpp. The containers a format comes in (RF64 and BW64 WAV, FLAC behind
// ID3v2 tags and in Ogg) are fixtures of their own: each keeps the whole contract.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/md5.h"
#include "engine/decoders/dumb_player.h"
#include "engine/decoders/ffmpeg_player.h"
#include "engine/decoders/flac_player.h"
#include "engine/decoders/mp3_player.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/ogg_player.h"
#include "engine/decoders/openmpt_player.h"
#include "engine/decoders/opus_player.h"
#include "engine/decoders/sndfile_player.h"
#include "engine/decoders/wav_player.h"
#include "engine/decoders/wavpack_player.h"
#include "source_drain.h"
#include <sndfile.h>

#include "support/codecs/ffmpeg_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/format_files.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/id3_writer.h"
#include "support/module_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// A loader; `why` (may be null) gets its reason when it recognises the content and refuses it.
using Loader = SourceRef (*)(IMvStream*, std::string* why);

SourceRef Wav(IMvStream* s, std::string* why) { return LoadWav(s, why); }
SourceRef Flac(IMvStream* s, std::string* why) { return LoadFlac(s, why); }
SourceRef Ogg(IMvStream* s, std::string* why) { return LoadOgg(s, why); }
SourceRef Module(IMvStream* s, std::string* why) { return LoadDumb(s, why); }
SourceRef OpenMpt(IMvStream* s, std::string* why) { return LoadOpenMpt(s, why); }
SourceRef Mp3(IMvStream* s, std::string* why) { return LoadMp3(s, why); }
SourceRef Opus(IMvStream* s, std::string* why) { return LoadOpus(s, why); }
SourceRef Sndfile(IMvStream* s, std::string* why) { return LoadSndfile(s, why); }
SourceRef WavPack(IMvStream* s, std::string* why) { return LoadWavPack(s, why); }
SourceRef Ffmpeg(IMvStream* s, std::string* why) { return LoadFfmpeg(s, why); }
// A loader that takes a second file with the first (WavPack's correction file).
using PairLoader = SourceRef (*)(IMvStream*, std::string* why, MvStreamPtr companion);
SourceRef WavPackCorrected(IMvStream* s, std::string* why, MvStreamPtr wvc) {
  return LoadWavPack(s, why, std::move(wvc));
}

// A file and everything a source loaded from it must deliver.
struct Fixture {
  std::vector<uint8_t> file;
  std::vector<uint8_t> expected;  // the whole decode in the delivered format
  int32_t sampleRate = 0, channels = 0, bits = 0;
  int32_t frameBytes = 0;
  int64_t blockFrames = 0;  // the decoder's unit of work: seeks go around its edges
  std::vector<uint8_t> companion;  // a second file loaded with the first (a .wvc), or empty
  std::string skip;  // why this build cannot make the fixture (an encoder it lacks), or empty
};

struct DecoderCase {
  const char* name;
  Loader load;
  std::function<Fixture()> make;
  // A straight decode of (possibly damaged) bytes with the format's own library, in the
  // delivered format; null where the format has none to compare with.
  std::vector<uint8_t> (*reference)(const std::vector<uint8_t>&) = nullptr;
  // How far a sample delivered after a seek, a loop or a restart may lie from the straight
  // decode's (in steps of 16-bit samples, or as a float difference): 0, exact, where the
  // decoder's state after a seek is the straight decode's. Opus decoders converge on it after
  // their pre-roll without reaching it bit for bit; after a seek libmpg123 rounds a few samples
  // of MPEG-2 and 2.5 streams one step apart.
  double seekTolerance = 0.0;
  // Set for a case whose fixture has a companion file: loads the pair.
  PairLoader loadPair = nullptr;
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

// Index of the first sample further than `tolerance` from the reference's, -1 when none (or the
// first differing byte when the tolerance is 0); a shorter one differs at its end.
int64_t FirstDifferenceWithin(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int bits,
                              double tolerance) {
  if (tolerance == 0.0) return FirstDifference(got, want);
  const size_t sampleBytes = static_cast<size_t>(bits / 8);
  const size_t n = std::min(got.size(), want.size()) / sampleBytes;
  for (size_t i = 0; i < n; ++i) {
    double a = 0, b = 0;
    if (bits == 16) {
      int16_t x, y;
      std::memcpy(&x, &got[i * 2], 2);
      std::memcpy(&y, &want[i * 2], 2);
      a = x, b = y;
    } else {
      float x, y;
      std::memcpy(&x, &got[i * 4], 4);
      std::memcpy(&y, &want[i * 4], 4);
      a = x, b = y;
    }
    if (std::abs(a - b) > tolerance) return static_cast<int64_t>(i * sampleBytes);
  }
  return got.size() == want.size() ? -1 : static_cast<int64_t>(n * sampleBytes);
}

// ---- Fixtures ----

std::vector<uint8_t> AsFloatBytes(const std::vector<float>& samples, int channels, Downmix (*layout)(int)) {
  if (channels <= 2) return AsBytes(samples);
  const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
  std::vector<float> stereo(static_cast<size_t>(frames) * 2);
  layout(channels).Apply(samples.data(), frames, stereo.data());
  return AsBytes(stereo);
}

// shape: changes to the layout beyond these (the 64-bit forms, more chunks).
Fixture WavFixture(uint16_t channels, uint16_t bits, uint32_t rate, int64_t frames,
                   const std::function<void(WavLayout&)>& shape = {}) {
  WavLayout layout;
  layout.channels = channels;
  layout.bits = bits;
  layout.sampleRate = rate;
  layout.chunksAfter = {{"LIST", std::vector<uint8_t>(33, 0x77)}};  // never played
  if (shape) shape(layout);
  const std::vector<int16_t> s16 = TestPattern16(frames, channels, 5);
  Fixture f;
  f.sampleRate = static_cast<int32_t>(rate);
  f.channels = std::min<int32_t>(channels, 2);
  f.blockFrames = 1024;
  if (bits == 8) {
    std::vector<uint8_t> pcm(s16.size());
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(s16[i] >> 8);
    f.file = MakeWav(layout, pcm);
    f.expected = pcm;
    f.bits = 8;
  } else if (bits == 16 && channels <= 2) {
    f.file = MakeWav(layout, Pcm16(s16));
    f.expected = Pcm16(s16);
    f.bits = 16;
  } else {  // 24-bit: delivered as float scaled by 1 / (2^23 - 1), more than two channels downmixed
    std::vector<int32_t> s24(s16.size());
    std::vector<float> scaled(s16.size());
    for (size_t i = 0; i < s24.size(); ++i) {
      s24[i] = s16[i] * 256 + static_cast<int32_t>(i % 251);
      scaled[i] = static_cast<float>(s24[i] * (1.0 / 8388607.0));
    }
    f.file = MakeWav(layout, Pcm24(s24));
    f.expected = AsFloatBytes(scaled, channels, &Downmix::ForWavOrder);
    f.bits = 32;
  }
  f.frameBytes = f.channels * f.bits / 8;
  return f;
}

// 16-bit mono/stereo as 16-bit; other depths as float scaled by 1 / (2^(bits-1) - 1); more than
// two channels downmixed in FLAC (= WAV) channel order.
std::vector<uint8_t> FlacExpected(const FlacReference& ref) {
  if (ref.bits == 0) return {};  // no STREAMINFO: nothing decoded
  if (ref.bits == 16 && ref.channels <= 2) return AsBytes(std::vector<int16_t>(ref.samples.begin(), ref.samples.end()));
  const float scale = static_cast<float>(1.0 / (static_cast<double>(uint64_t{1} << (ref.bits - 1)) - 1.0));
  std::vector<float> f(ref.samples.size());
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(ref.samples[i]) * scale;
  return AsFloatBytes(f, static_cast<int>(ref.channels), &Downmix::ForWavOrder);
}

std::vector<uint8_t> FlacReferenceOf(const std::vector<uint8_t>& file) {
  return FlacExpected(DecodeFlacReference(file));
}

// The reference decode of the stream behind the fixture's ID3v2 tag (libFLAC's own skipping
// leaves out the footer): the tag's 10-byte header, its synchsafe size, the footer flag.
std::vector<uint8_t> FlacBehindId3v2ReferenceOf(const std::vector<uint8_t>& file) {
  if (file.size() < 10) return {};
  const size_t size = (size_t{file[6]} << 21) | (size_t{file[7]} << 14) | (size_t{file[8]} << 7) | file[9];
  const size_t start = 10 + size + ((file[5] & 0x10) ? 10 : 0);
  if (start >= file.size()) return {};
  return FlacReferenceOf(std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(start), file.end()));
}

FlacEncoding Encoding(uint32_t channels, uint32_t bits, uint32_t blocksize, int64_t frames, uint32_t rate = 44100) {
  FlacEncoding e;
  e.channels = channels;
  e.bits = bits;
  e.blocksize = blocksize;
  e.frames = frames;
  e.sampleRate = rate;
  return e;
}

FlacEncoding WithMetadata(FlacEncoding e) {
  // Five blocks after STREAMINFO: seek table, tags, application data and two paddings.
  e.tags = {"TITLE=Test tone", "ARTIST=MV tests", "COMMENT=several metadata blocks"};
  e.applicationBlock = true;
  e.paddingBlocks = 2;
  return e;
}

FlacEncoding Bare(FlacEncoding e) {
  e.seekTable = false;
  e.paddingBlocks = 0;
  return e;
}

FlacEncoding Fast(FlacEncoding e) {
  e.compression = 0;
  return e;
}

// STREAMINFO's total left at 0, as an encoder writing to a pipe leaves it.
FlacEncoding NoTotal(FlacEncoding e) {
  e.writeTotal = false;
  return e;
}

// FLAC in an Ogg container, as libFLAC's Ogg encoder writes it.
FlacEncoding InOgg(FlacEncoding e) {
  e.ogg = true;
  return e;
}

// The fixture's stream behind an ID3v2 tag, as taggers put one in front: the decode is the same.
Fixture WithId3v2(Fixture f, bool footer, uint32_t tagBytes) {
  std::vector<uint8_t> file = Id3v2Tag(footer, tagBytes);
  file.insert(file.end(), f.file.begin(), f.file.end());
  f.file = std::move(file);
  return f;
}

Fixture FlacFixture(const FlacEncoding& encoding) {
  Fixture f;
  f.file = EncodeFlac(encoding);
  const FlacReference ref = DecodeFlacReference(f.file);
  EXPECT_TRUE(ref.ok && ref.totalSamples == (encoding.writeTotal ? static_cast<uint64_t>(encoding.frames) : 0) &&
              ref.samples.size() == static_cast<size_t>(encoding.frames) * encoding.channels)
      << "the fixture's reference decode is incomplete";
  f.expected = FlacExpected(ref);
  f.sampleRate = static_cast<int32_t>(encoding.sampleRate);
  f.channels = std::min<int32_t>(static_cast<int32_t>(encoding.channels), 2);
  f.bits = encoding.bits == 16 && encoding.channels <= 2 ? 16 : 32;
  f.frameBytes = f.channels * f.bits / 8;
  f.blockFrames = encoding.blocksize;
  return f;
}

// Every link of the file in order. Links alike: mono and stereo as ov_read's 16-bit samples,
// more than two channels scaled by 1/32767 and downmixed to stereo float in Vorbis channel
// order. Links that differ: float at the highest rate (stereo unless all are mono; mono links on
// both sides), each link's frame j the raised-cosine blend of its frames floor(j r / R) and the
// next (its last frame past the end), ceil(n R / r) frames per link.
// Links of one format follow each other as one stream (links that change format are parts of
// the source, each in its own format: ogg_player_test.cpp).
std::vector<uint8_t> OggExpected(const VorbisReference& ref) {
  const std::vector<VorbisLinkPcm>& links = ref.links;
  if (links.empty()) return {};
  std::vector<int16_t> all;
  for (const VorbisLinkPcm& l : links) {
    EXPECT_TRUE(l.channels == links[0].channels && l.sampleRate == links[0].sampleRate) << "a chain of one format";
    all.insert(all.end(), l.samples.begin(), l.samples.end());
  }
  if (links[0].channels <= 2) return AsBytes(all);
  const float kScale = 1.0f / 32767.0f;
  std::vector<float> f(all.size());
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(all[i]) * kScale;
  return AsFloatBytes(f, links[0].channels, &Downmix::ForVorbisOrder);
}

std::vector<uint8_t> OggReferenceOf(const std::vector<uint8_t>& file) {
  return OggExpected(DecodeVorbisReference(file));
}

VorbisEncoding VorbisLink(int channels, long rate, int64_t frames, uint32_t seed = 1) {
  VorbisEncoding e;
  e.channels = channels;
  e.sampleRate = rate;
  e.frames = frames;
  e.seed = seed;
  e.tags = {"TITLE=Test tone", "ARTIST=MV tests"};
  return e;
}

// More than one link: a chained file, every link of which plays.
Fixture OggFixture(std::vector<VorbisEncoding> links) {
  Fixture f;
  int serial = 100;
  for (VorbisEncoding& link : links) {
    link.serial = serial++;
    const std::vector<uint8_t> bytes = EncodeVorbis(link);
    f.file.insert(f.file.end(), bytes.begin(), bytes.end());
  }
  const VorbisReference ref = DecodeVorbisReference(f.file);
  bool whole = ref.ok && ref.links.size() == links.size();
  for (size_t i = 0; whole && i < links.size(); ++i) {
    whole = ref.links[i].pcmTotal == links[i].frames &&
            ref.links[i].samples.size() == static_cast<size_t>(links[i].frames * links[i].channels);
  }
  EXPECT_TRUE(whole) << "the fixture's reference decode is incomplete";
  f.expected = OggExpected(ref);
  f.sampleRate = static_cast<int32_t>(links[0].sampleRate);
  f.channels = std::min(links[0].channels, 2);
  f.bits = links[0].channels <= 2 ? 16 : 32;
  f.frameBytes = f.channels * f.bits / 8;
  f.blockFrames = 1024;
  return f;
}

std::vector<uint8_t> Mp3ReferenceOf(const std::vector<uint8_t>& file) {
  return AsBytes(DecodeMp3Reference(file).samples);
}

Mp3Encoding Mp3Spec(int channels, int rate, int64_t frames, bool vbr, int kbps = 128) {
  Mp3Encoding e;
  e.channels = channels;
  e.sampleRate = rate;
  e.frames = frames;
  e.vbr = vbr;
  e.bitrateKbps = kbps;
  e.seed = static_cast<uint32_t>(frames);
  return e;
}

Mp3Encoding Tagged(Mp3Encoding e, bool v2, bool v1) {
  e.id3v2 = v2;
  e.id3v1 = v1;
  return e;
}

// Gapless: the decode is exactly as long as what was encoded, whatever the encoder's delay and
// padding.
Fixture Mp3Fixture(const Mp3Encoding& e) {
  Fixture f;
  f.file = EncodeMp3(e);
  const Mp3Reference ref = DecodeMp3Reference(f.file);
  EXPECT_TRUE(ref.ok && ref.channels == e.channels &&
              ref.samples.size() == static_cast<size_t>(e.frames) * static_cast<size_t>(e.channels))
      << "the fixture's reference decode is not gapless: " << ref.samples.size() / std::max(ref.channels, 1)
      << " frames of " << e.frames;
  f.expected = AsBytes(ref.samples);
  f.sampleRate = e.sampleRate;
  f.channels = e.channels;
  f.bits = 16;
  f.frameBytes = 2 * e.channels;
  f.blockFrames = e.sampleRate >= 32000 ? 1152 : 576;
  return f;
}

// op_read_float's samples; mono when every link is mono, else stereo with mono links on both
// sides and wider ones downmixed in Vorbis (= Opus family 1) channel order.
std::vector<uint8_t> OpusExpected(const OpusReference& ref) {
  const bool allMono = std::all_of(ref.channels.begin(), ref.channels.end(), [](int c) { return c == 1; });
  std::vector<float> out;
  for (size_t i = 0; i < ref.pieces.size(); ++i) {
    const std::vector<float>& piece = ref.pieces[i];
    const int channels = ref.channels[i];
    if (allMono || channels == 2) {
      out.insert(out.end(), piece.begin(), piece.end());
    } else if (channels == 1) {
      for (float v : piece) out.insert(out.end(), {v, v});
    } else {
      const int64_t frames = static_cast<int64_t>(piece.size()) / channels;
      std::vector<float> stereo(static_cast<size_t>(frames) * 2);
      Downmix::ForVorbisOrder(channels).Apply(piece.data(), frames, stereo.data());
      out.insert(out.end(), stereo.begin(), stereo.end());
    }
  }
  return AsBytes(out);
}

std::vector<uint8_t> OpusReferenceOf(const std::vector<uint8_t>& file) {
  return OpusExpected(DecodeOpusReference(file));
}

OpusLink OpusPart(int channels, int rate, int64_t frames, uint32_t seed = 1) {
  OpusLink l;
  l.channels = channels;
  l.inputRateHz = rate;
  l.frames = frames;
  l.seed = seed;
  l.tags = {"TITLE=Test tone", "ARTIST=MV tests"};
  return l;
}

// The pre-skip is gone: a link encoded from 48 kHz input decodes to exactly its frames.
Fixture OpusFixture(std::vector<OpusLink> links, int gainQ8 = 0) {
  OpusEncoding e;
  e.links = std::move(links);
  e.headerGainQ8 = gainQ8;
  Fixture f;
  f.file = EncodeOpus(e);
  const OpusReference ref = DecodeOpusReference(f.file);
  int64_t decoded = 0;
  for (size_t i = 0; i < ref.pieces.size(); ++i) decoded += static_cast<int64_t>(ref.pieces[i].size()) / ref.channels[i];
  EXPECT_TRUE(ref.ok && decoded == ref.pcmTotal) << "the fixture's reference decode is incomplete";
  if (e.links.size() == 1 && e.links[0].inputRateHz == 48000) {
    EXPECT_EQ(ref.pcmTotal, e.links[0].frames) << "the pre-skip was played";
  }
  f.expected = OpusExpected(ref);
  const bool allMono = std::all_of(e.links.begin(), e.links.end(), [](const OpusLink& l) { return l.channels == 1; });
  f.sampleRate = 48000;
  f.channels = allMono ? 1 : 2;
  f.bits = 32;
  f.frameBytes = f.channels * 4;
  f.blockFrames = 960;
  return f;
}

constexpr double kLsfSeekSteps = 1.0;
// After libopusfile's 80 ms pre-roll the decode still converges on the straight one for a while:
// about 0.08 at first on the fixtures' tones and noise, under 0.02 some 50 ms later. (Within the
// first 80 ms a seek decodes from the start and is exact: opus_player_test.cpp.)
constexpr double kOpusSeekTolerance = 0.1;
constexpr double kOpusDownmixSeekTolerance = 0.3;  // six channels' deviations summed into two
// After a seek libavcodec's AAC decoder draws noise-substituted bands from a generator whose
// state differs from the straight decode's: a few thousandths on the fixture's chord, about 0.01
// in the last frame, where the chord stops short.
constexpr double kAacSeekTolerance = 0.03;

// libsndfile's decode in the delivered format: codecs of up to 16 bits in mono or stereo as
// its shorts; 24/32-bit PCM as float scaled by 1/(2^(bits-1) - 1); float as read; the other
// paths through float (shorts / 32767) and, past two channels, the WAV-order downmix.
std::vector<uint8_t> SndfileExpected(const SndfileReference& ref) {
  if (!ref.ok) return {};
  const int sub = ref.format & SF_FORMAT_SUBMASK;
  if (ref.ints.empty() && ref.floats.empty() && ref.channels <= 2) return AsBytes(ref.shorts);
  std::vector<float> f;
  if (!ref.floats.empty()) f = ref.floats;
  for (int16_t v : ref.shorts) f.push_back(static_cast<float>(v) * (1.0f / 32767.0f));
  for (int32_t v : ref.ints)
    f.push_back(sub == SF_FORMAT_PCM_24 ? static_cast<float>((v >> 8) * (1.0 / 8388607.0))
                                        : static_cast<float>(v * (1.0 / 2147483647.0)));
  return AsFloatBytes(f, ref.channels, &Downmix::ForWavOrder);
}

std::vector<uint8_t> SndfileReferenceOf(const std::vector<uint8_t>& file) {
  return SndfileExpected(DecodeSndfileReference(file));
}

Fixture SndfileFixture(int format, int channels, int rate, int64_t frames) {
  SndfileEncoding e;
  e.format = format;
  e.channels = channels;
  e.sampleRate = rate;
  e.frames = frames;
  Fixture f;
  f.file = EncodeSndfile(e);
  const SndfileReference ref = DecodeSndfileReference(f.file);
  // (ADPCM fills its last block: a few frames more than were written.)
  EXPECT_TRUE(ref.ok && ref.frames >= frames && ref.frames < frames + 2048)
      << "the fixture's reference decode is incomplete";
  f.expected = SndfileExpected(ref);
  f.sampleRate = rate;
  f.channels = std::min(channels, 2);
  f.bits = ref.ints.empty() && ref.floats.empty() && channels <= 2 ? 16 : 32;
  f.frameBytes = f.channels * f.bits / 8;
  f.blockFrames = 1024;
  return f;
}

// libwavpack's decode in the delivered format: 8 and 16-bit mono or stereo as stored (8-bit
// unsigned); other integers as float scaled by 1/(2^(bits-1) - 1) of their width; float as
// stored; past two channels the WAV-order downmix.
std::vector<uint8_t> WavPackExpected(const WavPackReference& ref) {
  if (!ref.ok) return {};
  const int b = ref.bytesPerSample;
  if (!ref.isFloat && ref.channels <= 2 && b == 1) {
    std::vector<uint8_t> u8(ref.samples.size());
    for (size_t i = 0; i < u8.size(); ++i) u8[i] = static_cast<uint8_t>(ref.samples[i] + 128);
    return u8;
  }
  if (!ref.isFloat && ref.channels <= 2 && b == 2)
    return AsBytes(std::vector<int16_t>(ref.samples.begin(), ref.samples.end()));
  const float scale = static_cast<float>(1.0 / (static_cast<double>(uint64_t{1} << (8 * b - 1)) - 1.0));
  std::vector<float> f(ref.samples.size());
  for (size_t i = 0; i < f.size(); ++i) {
    if (ref.isFloat) std::memcpy(&f[i], &ref.samples[i], sizeof(float));
    else if (b == 4) f[i] = static_cast<float>(ref.samples[i] * (1.0 / 2147483647.0));
    else f[i] = static_cast<float>(ref.samples[i]) * scale;
  }
  return AsFloatBytes(f, ref.channels, &Downmix::ForWavOrder);
}

std::vector<uint8_t> WavPackReferenceOf(const std::vector<uint8_t>& file) {
  return WavPackExpected(DecodeWavPackReference(file));
}

WavPackEncoding WvEncoding(int channels, int bytes, int64_t frames, int32_t blockFrames, int rate = 44100) {
  WavPackEncoding e;
  e.channels = channels;
  e.bytesPerSample = bytes;
  e.frames = frames;
  e.blockFrames = blockFrames;
  e.sampleRate = rate;
  return e;
}

WavPackEncoding Hybrid(WavPackEncoding e) {
  e.hybrid = true;
  return e;
}

WavPackEncoding FloatSamples(WavPackEncoding e) {
  e.isFloat = true;
  e.bytesPerSample = 4;
  return e;
}

// corrected: the hybrid file loaded with its correction file (then the decode is lossless).
Fixture WavPackFixture(const WavPackEncoding& e, bool corrected = false) {
  const WavPackFile wp = EncodeWavPack(e);
  Fixture f;
  f.file = wp.wv;
  if (corrected) f.companion = wp.wvc;
  const WavPackReference ref = DecodeWavPackReference(wp.wv, f.companion);
  EXPECT_TRUE(ref.ok && ref.frames == e.frames &&
              ref.samples.size() == static_cast<size_t>(e.frames) * static_cast<size_t>(e.channels))
      << "the fixture's reference decode is incomplete";
  if (!e.hybrid || corrected) {
    EXPECT_EQ(ref.samples, WavPackTestSignal(e)) << "a lossless decode differs from the signal encoded";
  }
  f.expected = WavPackExpected(ref);
  f.sampleRate = e.sampleRate;
  f.channels = std::min(e.channels, 2);
  f.bits = e.isFloat || e.channels > 2 || e.bytesPerSample > 2 ? 32 : 8 * e.bytesPerSample;
  f.frameBytes = f.channels * f.bits / 8;
  f.blockFrames = e.blockFrames;
  return f;
}

// FFmpeg's own decode in the delivered format: 16-bit codecs in mono or stereo as its 16-bit
// samples; 24-bit ones as float scaled by 1/(2^23 - 1); float codecs as decoded.
std::vector<uint8_t> FfmpegS16Of(const std::vector<uint8_t>& file) { return DecodeWithFfmpeg(file, "s16le"); }
std::vector<uint8_t> FfmpegFloatOf(const std::vector<uint8_t>& file) { return DecodeWithFfmpeg(file, "f32le"); }
std::vector<uint8_t> FfmpegS24AsFloatOf(const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> raw = DecodeWithFfmpeg(file, "s32le");
  std::vector<float> f(raw.size() / 4);
  for (size_t i = 0; i < f.size(); ++i) {
    int32_t v;
    std::memcpy(&v, &raw[i * 4], 4);
    f[i] = static_cast<float>((v >> 8) * (1.0 / 8388607.0));
  }
  return AsBytes(f);
}

// Six channels of 16-bit samples (5.1, FFmpeg's order is WAV's), scaled by 1/32767 and downmixed.
std::vector<uint8_t> FfmpegS16Downmix6Of(const std::vector<uint8_t>& file) {
  const std::vector<uint8_t> raw = DecodeWithFfmpeg(file, "s16le");
  std::vector<float> f(raw.size() / 2);
  for (size_t i = 0; i < f.size(); ++i) {
    int16_t v;
    std::memcpy(&v, &raw[i * 2], 2);
    f[i] = static_cast<float>(v * (1.0 / 32767.0));
  }
  return AsFloatBytes(f, 6, &Downmix::ForWavOrder);
}

struct FfmpegEncoding {
  const char* encoder;  // as `ffmpeg -encoders` lists it
  const char* args;     // after -c:a
  const char* extension;
  int channels, rate, bits;  // bits: 16, or 24 for 24-bit input
  int64_t frames;
  int64_t blockFrames;
  std::vector<uint8_t> (*reference)(const std::vector<uint8_t>&);
  bool mp4Length;  // the length is the MP4 track's (its edit list), within its millisecond time scale
  bool tones = false;  // a chord instead of noise: AAC codes noise as noise, not as samples
  bool itunes = false;  // with an iTunSMPB tag: the length is then exactly the signal's
};

// Three tones per channel, each channel's a little apart.
std::vector<int16_t> Chord(int64_t frames, int channels, int rate) {
  std::vector<int16_t> out(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(i) / rate;
      const double v = 7000 * std::sin(2 * M_PI * (440 + 3 * c) * t) + 5000 * std::sin(2 * M_PI * 1234.5 * t + c) +
                       2500 * std::sin(2 * M_PI * (4000 + 50 * c) * t);
      out[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(std::lround(v));
    }
  return out;
}

// Lossless codecs decode exactly to what was encoded; AAC in MP4 plays the track's length, the
// encoder's delay and padding left out (gapless).
Fixture FfmpegFixture(const FfmpegEncoding& e) {
  Fixture f;
  if (!FfmpegHasEncoder(e.encoder)) {
    f.skip = std::string("the ffmpeg program lacks the ") + e.encoder + " encoder";
    return f;
  }
  const std::vector<int16_t> pcm =
      e.tones ? Chord(e.frames, e.channels, e.rate) : TestPattern16(e.frames, e.channels, static_cast<uint32_t>(e.frames));
  std::string args = e.args;
  if (e.itunes) {  // as iTunes writes it: 0, the encoder's delay, the padding, the frames, in hex
    const int64_t padding = (e.frames + 1024 + 1023) / 1024 * 1024 - e.frames - 1024;
    char smpb[96];
    std::snprintf(smpb, sizeof smpb, " -movflags use_metadata_tags -metadata iTunSMPB=' 00000000 00000400 %08X %016llX'",
                  static_cast<unsigned>(padding), static_cast<unsigned long long>(e.frames));
    args += smpb;
  }
  f.file = EncodeWithFfmpeg(pcm, e.channels, e.rate, e.bits, args, e.extension);
  f.expected = e.reference(f.file);
  f.sampleRate = e.rate;
  f.channels = std::min(e.channels, 2);
  f.bits = e.reference == &FfmpegS16Of ? 16 : 32;  // (16-bit with more than two channels: float)
  f.frameBytes = f.channels * f.bits / 8;
  f.blockFrames = e.blockFrames;
  if (e.reference == &FfmpegS16Of) {
    EXPECT_EQ(f.expected, Pcm16(pcm)) << "a lossless decode differs from the signal encoded";
  }
  if (e.mp4Length) {
    const int64_t frames = FfprobeDurationTs(f.file);
    EXPECT_LE(std::abs(frames - e.frames), e.rate / 1000 + 1) << "the track's length is not the signal's";
    EXPECT_GE(static_cast<int64_t>(f.expected.size()), frames * f.frameBytes);
    f.expected = Slice(f.expected, 0, (e.itunes ? e.frames : frames) * f.frameBytes);
  }
  return f;
}

const DecoderCase kCases[] = {
    {"wav_s16_stereo", &Wav, [] { return WavFixture(2, 16, 44100, 5003); }},
    {"wav_u8_mono", &Wav, [] { return WavFixture(1, 8, 11025, 4001); }},
    {"wav_s24_stereo", &Wav, [] { return WavFixture(2, 24, 48000, 3001); }},
    {"wav_s24_6ch", &Wav, [] { return WavFixture(6, 24, 44100, 2501); }},
    {"wav_rf64_s16_stereo", &Wav, [] { return WavFixture(2, 16, 44100, 5003, [](WavLayout& l) { l.form = "RF64"; }); }},
    {"wav_bw64_s24_6ch", &Wav, [] { return WavFixture(6, 24, 48000, 2501, [](WavLayout& l) { l.form = "BW64"; }); }},
    // A chunk before the data whose size only the ds64 table gives, and an odd-sized one.
    {"wav_rf64_chunk_sized_by_the_table", &Wav, [] {
       return WavFixture(2, 16, 44100, 3001, [](WavLayout& l) {
         l.form = "RF64";
         l.chunksBefore = {{"bext", std::vector<uint8_t>(602, 0x33)}, {"junk", std::vector<uint8_t>(7, 0x11)}};
         l.ds64Table = {"bext"};
       });
     }},
    {"flac_s16_stereo_tags", &Flac, [] { return FlacFixture(WithMetadata(Encoding(2, 16, 4096, 88323))); }, &FlacReferenceOf},
    {"flac_s16_stereo_bare", &Flac, [] { return FlacFixture(Bare(Encoding(2, 16, 4096, 50000))); }, &FlacReferenceOf},
    {"flac_s16_mono", &Flac, [] { return FlacFixture(Encoding(1, 16, 1152, 50001, 22050)); }, &FlacReferenceOf},
    {"flac_s24_stereo", &Flac, [] { return FlacFixture(WithMetadata(Encoding(2, 24, 4608, 40000))); }, &FlacReferenceOf},
    {"flac_s24_mono", &Flac, [] { return FlacFixture(Encoding(1, 24, 4096, 20000, 96000)); }, &FlacReferenceOf},
    {"flac_s8_stereo", &Flac, [] { return FlacFixture(Encoding(2, 8, 576, 30011)); }, &FlacReferenceOf},
    {"flac_s16_6ch", &Flac, [] { return FlacFixture(WithMetadata(Encoding(6, 16, 4096, 30000))); }, &FlacReferenceOf},
    {"flac_s4_mono", &Flac, [] { return FlacFixture(Encoding(1, 4, 192, 5003)); }, &FlacReferenceOf},
    {"flac_s12_3ch", &Flac, [] { return FlacFixture(Encoding(3, 12, 1024, 12345)); }, &FlacReferenceOf},
    {"flac_s20_stereo", &Flac, [] { return FlacFixture(Encoding(2, 20, 2048, 9999)); }, &FlacReferenceOf},
    {"flac_s32_stereo", &Flac, [] { return FlacFixture(Encoding(2, 32, 4096, 20000)); }, &FlacReferenceOf},
    {"flac_s24_8ch_largest_frames", &Flac, [] { return FlacFixture(Fast(Encoding(8, 24, 65535, 140000))); },
     &FlacReferenceOf},
    {"flac_s16_stereo_no_total", &Flac, [] { return FlacFixture(NoTotal(WithMetadata(Encoding(2, 16, 4096, 88323)))); },
     &FlacReferenceOf},
    {"flac_s16_mono_no_total_whole_blocks", &Flac, [] { return FlacFixture(NoTotal(Encoding(1, 16, 1152, 1152 * 40))); },
     &FlacReferenceOf},
    {"flac_s24_6ch_no_total", &Flac, [] { return FlacFixture(NoTotal(Encoding(6, 24, 4608, 30001))); }, &FlacReferenceOf},
    {"flac_s16_stereo_no_total_one_frame", &Flac, [] { return FlacFixture(NoTotal(Encoding(2, 16, 4096, 1000))); },
     &FlacReferenceOf},
    {"flac_s16_stereo_id3v2", &Flac,
     [] { return WithId3v2(FlacFixture(WithMetadata(Encoding(2, 16, 4096, 88323))), false, 2000); },
     &FlacBehindId3v2ReferenceOf},
    {"flac_s24_mono_id3v2_footer", &Flac,
     [] { return WithId3v2(FlacFixture(Encoding(1, 24, 4096, 20000, 96000)), true, 300); },
     &FlacBehindId3v2ReferenceOf},
    {"flac_s16_6ch_id3v2", &Flac,
     [] { return WithId3v2(FlacFixture(WithMetadata(Encoding(6, 16, 4096, 30000))), true, 5000); },
     &FlacBehindId3v2ReferenceOf},
    // The length learned from the last frame, counted from the stream's start behind the tag.
    {"flac_s16_stereo_no_total_id3v2", &Flac,
     [] { return WithId3v2(FlacFixture(NoTotal(WithMetadata(Encoding(2, 16, 4096, 88323)))), false, 4000); },
     &FlacBehindId3v2ReferenceOf},
    {"flac_ogg_s16_stereo_tags", &Flac, [] { return FlacFixture(InOgg(WithMetadata(Encoding(2, 16, 4096, 88323)))); },
     &FlacReferenceOf},
    {"flac_ogg_s16_mono", &Flac, [] { return FlacFixture(InOgg(Encoding(1, 16, 1152, 50001, 22050))); },
     &FlacReferenceOf},
    {"flac_ogg_s24_stereo", &Flac, [] { return FlacFixture(InOgg(WithMetadata(Encoding(2, 24, 4608, 40000)))); },
     &FlacReferenceOf},
    {"flac_ogg_s8_stereo", &Flac, [] { return FlacFixture(InOgg(Encoding(2, 8, 576, 30011))); }, &FlacReferenceOf},
    {"flac_ogg_s4_mono", &Flac, [] { return FlacFixture(InOgg(Encoding(1, 4, 192, 5003))); }, &FlacReferenceOf},
    {"flac_ogg_s12_3ch", &Flac, [] { return FlacFixture(InOgg(Encoding(3, 12, 1024, 12345))); }, &FlacReferenceOf},
    {"flac_ogg_s20_stereo", &Flac, [] { return FlacFixture(InOgg(Encoding(2, 20, 2048, 9999))); }, &FlacReferenceOf},
    {"flac_ogg_s32_stereo", &Flac, [] { return FlacFixture(InOgg(Encoding(2, 32, 4096, 20000))); }, &FlacReferenceOf},
    {"flac_ogg_s16_6ch", &Flac, [] { return FlacFixture(InOgg(WithMetadata(Encoding(6, 16, 4096, 30000)))); },
     &FlacReferenceOf},
    {"flac_ogg_s24_8ch_largest_frames", &Flac, [] { return FlacFixture(InOgg(Fast(Encoding(8, 24, 65535, 140000)))); },
     &FlacReferenceOf},
    {"ogg_stereo", &Ogg, [] { return OggFixture({VorbisLink(2, 44100, 60001)}); }, &OggReferenceOf},
    {"ogg_mono", &Ogg, [] { return OggFixture({VorbisLink(1, 22050, 30007)}); }, &OggReferenceOf},
    {"ogg_3ch", &Ogg, [] { return OggFixture({VorbisLink(3, 44100, 20011)}); }, &OggReferenceOf},
    {"ogg_6ch", &Ogg, [] { return OggFixture({VorbisLink(6, 48000, 40003)}); }, &OggReferenceOf},
    {"ogg_chained_alike", &Ogg,
     [] { return OggFixture({VorbisLink(2, 44100, 23456, 5), VorbisLink(2, 44100, 20000, 6), VorbisLink(2, 44100, 777, 7)}); },
     &OggReferenceOf},
    {"ogg_chained_6ch_alike", &Ogg,
     [] { return OggFixture({VorbisLink(6, 48000, 10000, 8), VorbisLink(6, 48000, 12001, 9)}); }, &OggReferenceOf},
    {"mp3_cbr_stereo", &Mp3, [] { return Mp3Fixture(Mp3Spec(2, 44100, 60001, false)); }, &Mp3ReferenceOf},
    {"mp3_vbr_stereo_id3v2_id3v1", &Mp3, [] { return Mp3Fixture(Tagged(Mp3Spec(2, 44100, 70003, true), true, true)); },
     &Mp3ReferenceOf},
    {"mp3_vbr_mono_22k_id3v1", &Mp3, [] { return Mp3Fixture(Tagged(Mp3Spec(1, 22050, 30007, true), false, true)); },
     &Mp3ReferenceOf, kLsfSeekSteps},
    // 48 kbit/s at 32 kHz: frames of 216 bytes, whose bit reservoir reaches frames back.
    {"mp3_cbr_32k_low_bitrate_id3v2", &Mp3,
     [] { return Mp3Fixture(Tagged(Mp3Spec(2, 32000, 40009, false, 48), true, false)); }, &Mp3ReferenceOf},
    {"mp3_mpeg25_8k_mono", &Mp3, [] { return Mp3Fixture(Mp3Spec(1, 8000, 12011, false, 32)); }, &Mp3ReferenceOf,
     kLsfSeekSteps},
    {"opus_stereo", &Opus, [] { return OpusFixture({OpusPart(2, 48000, 50001)}); }, &OpusReferenceOf, kOpusSeekTolerance},
    {"opus_mono_from_44k", &Opus, [] { return OpusFixture({OpusPart(1, 44100, 30007)}); }, &OpusReferenceOf, kOpusSeekTolerance},
    {"opus_6ch", &Opus, [] { return OpusFixture({OpusPart(6, 48000, 20011)}); }, &OpusReferenceOf, kOpusDownmixSeekTolerance},
    {"opus_stereo_header_gain", &Opus, [] { return OpusFixture({OpusPart(2, 48000, 30011)}, -6 * 256); },
     &OpusReferenceOf, kOpusSeekTolerance},
    {"opus_chained_stereo_then_mono", &Opus,
     [] { return OpusFixture({OpusPart(2, 48000, 30011, 1), OpusPart(1, 44100, 20000, 2)}); }, &OpusReferenceOf, kOpusSeekTolerance},
    {"opus_chained_mono_then_6ch_then_mono", &Opus,
     [] { return OpusFixture({OpusPart(1, 48000, 12345, 3), OpusPart(6, 48000, 10000, 4), OpusPart(1, 16000, 5000, 5)}); },
     &OpusReferenceOf, kOpusDownmixSeekTolerance},
    {"sndfile_wav_alaw_stereo", &Sndfile, [] { return SndfileFixture(SF_FORMAT_WAV | SF_FORMAT_ALAW, 2, 8000, 8011); },
     &SndfileReferenceOf},
    {"sndfile_wav_ulaw_mono", &Sndfile, [] { return SndfileFixture(SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 9001); },
     &SndfileReferenceOf},
    {"sndfile_wav_ima_adpcm_stereo", &Sndfile,
     [] { return SndfileFixture(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 22050, 20011); }, &SndfileReferenceOf},
    {"sndfile_wav_ms_adpcm_mono", &Sndfile,
     [] { return SndfileFixture(SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 11025, 15013); }, &SndfileReferenceOf},
    {"sndfile_wav_alaw_6ch", &Sndfile, [] { return SndfileFixture(SF_FORMAT_WAV | SF_FORMAT_ALAW, 6, 8000, 4001); },
     &SndfileReferenceOf},
    {"sndfile_w64_s16_stereo", &Sndfile, [] { return SndfileFixture(SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, 20011); },
     &SndfileReferenceOf},
    {"sndfile_w64_s24_6ch", &Sndfile, [] { return SndfileFixture(SF_FORMAT_W64 | SF_FORMAT_PCM_24, 6, 48000, 5003); },
     &SndfileReferenceOf},
    {"sndfile_aiff_s16_stereo", &Sndfile,
     [] { return SndfileFixture(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 20011); }, &SndfileReferenceOf},
    {"sndfile_aiff_s24_mono", &Sndfile, [] { return SndfileFixture(SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 96000, 9001); },
     &SndfileReferenceOf},
    {"sndfile_aiff_s8_mono", &Sndfile, [] { return SndfileFixture(SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, 11025, 7001); },
     &SndfileReferenceOf},
    {"sndfile_aifc_float_stereo", &Sndfile,
     [] { return SndfileFixture(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 44100, 10007); }, &SndfileReferenceOf},
    {"sndfile_aifc_ulaw_stereo", &Sndfile,
     [] { return SndfileFixture(SF_FORMAT_AIFF | SF_FORMAT_ULAW, 2, 22050, 10007); }, &SndfileReferenceOf},
    {"sndfile_aifc_ima_adpcm_mono", &Sndfile,
     [] { return SndfileFixture(SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 1, 22050, 10007); }, &SndfileReferenceOf},
    {"sndfile_caf_s16_stereo", &Sndfile, [] { return SndfileFixture(SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 44100, 20011); },
     &SndfileReferenceOf},
    {"sndfile_caf_alaw_mono", &Sndfile, [] { return SndfileFixture(SF_FORMAT_CAF | SF_FORMAT_ALAW, 1, 8000, 8003); },
     &SndfileReferenceOf},
    {"sndfile_caf_s32_stereo", &Sndfile, [] { return SndfileFixture(SF_FORMAT_CAF | SF_FORMAT_PCM_32, 2, 48000, 6007); },
     &SndfileReferenceOf},
    {"wavpack_s16_stereo", &WavPack, [] { return WavPackFixture(WvEncoding(2, 2, 50021, 4410)); }, &WavPackReferenceOf},
    {"wavpack_u8_mono", &WavPack, [] { return WavPackFixture(WvEncoding(1, 1, 20011, 2000, 11025)); },
     &WavPackReferenceOf},
    {"wavpack_s24_stereo", &WavPack, [] { return WavPackFixture(WvEncoding(2, 3, 30011, 4800, 48000)); },
     &WavPackReferenceOf},
    {"wavpack_s32_6ch", &WavPack, [] { return WavPackFixture(WvEncoding(6, 4, 12011, 4410)); }, &WavPackReferenceOf},
    {"wavpack_float_stereo", &WavPack, [] { return WavPackFixture(FloatSamples(WvEncoding(2, 4, 20011, 4410))); },
     &WavPackReferenceOf},
    {"wavpack_hybrid_s16_stereo", &WavPack, [] { return WavPackFixture(Hybrid(WvEncoding(2, 2, 50021, 4410))); },
     &WavPackReferenceOf},
    {"wavpack_hybrid_s24_mono_corrected", &WavPack,
     [] { return WavPackFixture(Hybrid(WvEncoding(1, 3, 30011, 4410)), true); }, nullptr, 0.0, &WavPackCorrected},
    {"wavpack_hybrid_s16_stereo_corrected", &WavPack,
     [] { return WavPackFixture(Hybrid(WvEncoding(2, 2, 50021, 4410)), true); }, nullptr, 0.0, &WavPackCorrected},
    {"ffmpeg_alac_s16_stereo", &Ffmpeg,
     [] { return FfmpegFixture({"alac", "alac", ".m4a", 2, 44100, 16, 60001, 4096, &FfmpegS16Of, false}); }, &FfmpegS16Of},
    {"ffmpeg_alac_s24_mono", &Ffmpeg,
     [] { return FfmpegFixture({"alac", "alac", ".m4a", 1, 96000, 24, 40009, 4096, &FfmpegS24AsFloatOf, false}); },
     &FfmpegS24AsFloatOf},
    {"ffmpeg_alac_s16_6ch", &Ffmpeg,
     [] { return FfmpegFixture({"alac", "alac", ".m4a", 6, 48000, 16, 20011, 4096, &FfmpegS16Downmix6Of, false}); },
     &FfmpegS16Downmix6Of},
    {"ffmpeg_tta_s16_stereo", &Ffmpeg,
     [] { return FfmpegFixture({"tta", "tta", ".tta", 2, 44100, 16, 100003, 46080, &FfmpegS16Of, false}); }, &FfmpegS16Of},
    {"ffmpeg_aac_stereo_m4a", &Ffmpeg,
     [] { return FfmpegFixture({"aac", "aac -b:a 128k", ".m4a", 2, 44100, 16, 60001, 1024, &FfmpegFloatOf, true, true}); },
     &FfmpegFloatOf, kAacSeekTolerance},
    {"ffmpeg_aac_mono_m4a_faststart", &Ffmpeg, [] {
       return FfmpegFixture({"aac", "aac -b:a 64k -movflags +faststart", ".m4a", 1, 22050, 16, 30011, 1024, &FfmpegFloatOf, true, true});
     }, &FfmpegFloatOf},
    // Gapless to the sample: iTunSMPB's count, where the track's length is in milliseconds.
    {"ffmpeg_aac_stereo_m4a_itunsmpb", &Ffmpeg, [] {
       FfmpegEncoding e{"aac", "aac -b:a 96k", ".m4a", 2, 48000, 16, 50021, 1024, &FfmpegFloatOf, true, true};
       e.itunes = true;
       return FfmpegFixture(e);
     }, &FfmpegFloatOf, kAacSeekTolerance},
    // Raw ADTS frames and Matroska: lengths measured by one decoding pass, seeks by its index.
    {"ffmpeg_aac_adts", &Ffmpeg, [] {
       FfmpegEncoding e{"aac", "aac -b:a 128k", ".aac", 2, 44100, 16, 40009, 1024, &FfmpegFloatOf, false, true};
       return FfmpegFixture(e);
     }, &FfmpegFloatOf, kAacSeekTolerance},
    {"ffmpeg_flac_s16_stereo_mkv", &Ffmpeg,
     [] { return FfmpegFixture({"flac", "flac", ".mkv", 2, 44100, 16, 50021, 4608, &FfmpegS16Of, false}); }, &FfmpegS16Of},
    {"ffmpeg_opus_stereo_mkv", &Ffmpeg, [] {
       FfmpegEncoding e{"libopus", "libopus -b:a 128k", ".mkv", 2, 48000, 16, 48013, 960, &FfmpegFloatOf, false, true};
       return FfmpegFixture(e);
     }, &FfmpegFloatOf, kOpusSeekTolerance},
    {"ffmpeg_wmav2_stereo", &Ffmpeg,
     [] { return FfmpegFixture({"wmav2", "wmav2 -b:a 128k", ".wma", 2, 44100, 16, 60001, 2048, &FfmpegFloatOf, false}); },
     &FfmpegFloatOf},
};

// Made once per case and kept for the whole run.
const Fixture& FixtureOf(const DecoderCase& c) {
  static std::map<std::string, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[c.name];
  if (!slot) slot = std::make_unique<Fixture>(c.make());
  return *slot;
}

enum class Kind { Memory, File };

// Rewrites the file's bytes through the same inode (an open reader sees the change).
bool WriteFileInPlace(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A source loaded from a stream of the given kind, ready to play; the file lives as long as it.
class Opened {
 public:
  // companion: a second file the case's pair loader takes with the first.
  Opened(const DecoderCase& c, const std::vector<uint8_t>& bytes, Kind kind,
         const std::vector<uint8_t>& companion = {}) {
    stream_ = Open(bytes, kind, "fixture.bin");
    if (c.loadPair && !companion.empty()) {
      source_ = c.loadPair(stream_, &why_, MvStreamPtr(Open(companion, kind, "fixture.bin.2")));
    } else {
      source_ = c.load(stream_, &why_);
    }
    if (!source_) return;
    stream_ = nullptr;  // the source's now
  }
  ~Opened() {
    source_.reset();
    FreeStream(stream_);
  }
  IMvMusic* operator->() const { return source_.get(); }
  IMvMusic& operator*() const { return *source_; }
  explicit operator bool() const { return static_cast<bool>(source_); }
  const std::string& why() const { return why_; }

 private:
  IMvStream* Open(const std::vector<uint8_t>& bytes, Kind kind, const char* name) {
    if (kind == Kind::Memory) return OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
    const std::string path = dir_.File(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    return OpenFileStream(path);
  }

  TempDir dir_;
  std::string why_;
  IMvStream* stream_ = nullptr;
  SourceRef source_;
};

class DecoderContract : public testing::TestWithParam<std::tuple<DecoderCase, Kind>> {
 protected:
  void SetUp() override {
    fx_ = &FixtureOf(Case());
    if (!fx_->skip.empty()) GTEST_SKIP() << fx_->skip;
    ASSERT_FALSE(fx_->file.empty()) << "the encoder refused the settings";
    ASSERT_FALSE(fx_->expected.empty());
    source_ = std::make_unique<Opened>(Case(), fx_->file, std::get<1>(GetParam()), fx_->companion);
    ASSERT_TRUE(*source_) << "the loader refused its own format: " << source_->why();
  }
  const DecoderCase& Case() const { return std::get<0>(GetParam()); }
  IMvMusic& Source() { return **source_; }
  std::vector<uint8_t> DrainAll(int64_t maxBytes = std::numeric_limits<int64_t>::max()) {
    return Drain(Source(), maxBytes);
  }
  int64_t Length() const { return static_cast<int64_t>(fx_->expected.size()); }
  int64_t Frames() const { return Length() / fx_->frameBytes; }

  const Fixture* fx_ = nullptr;
  std::unique_ptr<Opened> source_;
};

TEST_P(DecoderContract, DeliversTheWholeDecodeWhateverTheRequestSizes) {
  EXPECT_EQ(Source().GetSampleRate(), fx_->sampleRate);
  EXPECT_EQ(Source().GetChannels(), fx_->channels);
  EXPECT_EQ(Source().GetBits(), fx_->bits);
  EXPECT_EQ(Source().GetLength(kUnitBytes), Length());
  EXPECT_EQ(Source().GetLength(kUnitFrames), Frames());
  EXPECT_EQ(Source().IsSeekable(), 1);
  EXPECT_EQ(Source().GetLoopMode(), 0);
  EXPECT_EQ(Source().GetPosition(kUnitBytes), 0);

  // Empty requests and a stopped source deliver nothing and do not move.
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Source().FillBuffer(b, 0), 0);
  EXPECT_EQ(Source().FillBuffer(b, -5), 0);
  Source().SetStatus(0);
  EXPECT_EQ(Source().FillBuffer(b, 8), 0);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(Source().GetPosition(kUnitBytes), 0);
  Source().SetStatus(1);

  const std::vector<uint8_t> got = DrainAll();
  EXPECT_EQ(static_cast<int64_t>(got.size()), Length());
  EXPECT_EQ(FirstDifference(got, fx_->expected), -1);
  EXPECT_EQ(Source().GetStatus(), 0);
}

// A request across the end answers what was left, nothing from the start; the source ends and
// plays from its start again when resumed, without a seek.
TEST_P(DecoderContract, EndsCleanlyAndResumesFromTheStart) {
  const int64_t head = (Frames() / 2 + 3) * fx_->frameBytes + 1;  // inside a frame
  ASSERT_EQ(static_cast<int64_t>(DrainAll(head).size()), head);
  EXPECT_EQ(Source().GetPosition(kUnitBytes), head);
  const int64_t left = Length() - head;
  std::vector<uint8_t> buf(static_cast<size_t>(left + 1001), 0xA5);
  EXPECT_EQ(Source().FillBuffer(buf.data(), static_cast<int32_t>(buf.size())), left);
  EXPECT_EQ(FirstDifference(Slice(buf, 0, left), Slice(fx_->expected, head, left)), -1);
  EXPECT_EQ(buf[static_cast<size_t>(left)], 0xA5) << "wrote past what it delivered";
  EXPECT_EQ(Source().GetStatus(), 0);
  EXPECT_EQ(Source().FillBuffer(buf.data(), 100), 0);

  Source().SetStatus(1);
  EXPECT_EQ(FirstDifferenceWithin(DrainAll(), fx_->expected, fx_->bits, Case().seekTolerance), -1);
}

// Each fill says what became of the source in it, the same for every kind: the fill that
// reaches the end says so (with no fault at the true end), none before it does; a stopped
// source's fill is not an end; looping, a pass over the end is not one either.
TEST_P(DecoderContract, AFillSaysWhetherTheDataEndedInIt) {
  std::vector<uint8_t> buf(4099);
  const auto size = static_cast<int32_t>(buf.size());
  Source().SetStatus(0);
  const FillResult stopped = Source().Fill(buf.data(), size);
  EXPECT_EQ(stopped.bytes, 0);
  EXPECT_FALSE(stopped.ended) << "a stopped source did not reach its end";
  Source().SetStatus(1);

  int64_t total = 0;
  FillResult r;
  for (int fills = 0; !r.ended && total <= Length() && fills < 1000000; ++fills) {
    r = Source().Fill(buf.data(), size);
    ASSERT_GE(r.bytes, 0);
    ASSERT_LE(r.bytes, size);
    total += r.bytes;
    if (r.bytes < size) {
      EXPECT_TRUE(r.ended) << "a short fill at byte " << total << " did not say it ended";
    }
    if (!r.ended) {
      EXPECT_EQ(r.fault, nullptr);
    }
  }
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.fault, nullptr) << "the true end";
  EXPECT_EQ(total, Length());
  EXPECT_EQ(Source().GetStatus(), 0);
  const FillResult after = Source().Fill(buf.data(), size);
  EXPECT_EQ(after.bytes, 0);
  EXPECT_FALSE(after.ended) << "only the fill that reached the end says so";

  Source().SetStatus(1);
  Source().SetLoopMode(1);
  for (total = 0; total < 2 * Length() + size;) {
    r = Source().Fill(buf.data(), size);
    ASSERT_EQ(r.bytes, size) << "looping, at byte " << total;
    ASSERT_FALSE(r.ended) << "looping, at byte " << total;
    total += r.bytes;
  }
}

// Loop mode on: two and a half passes in odd requests are the decode repeated, with no gap.
TEST_P(DecoderContract, LoopsSeamlessly) {
  Source().SetLoopMode(1);
  const int64_t want = Length() * 5 / 2 + 7;
  const std::vector<uint8_t> looped = DrainAll(want);
  ASSERT_EQ(static_cast<int64_t>(looped.size()), want);
  EXPECT_EQ(FirstDifference(Slice(looped, 0, Length()), fx_->expected), -1);  // the first pass
  EXPECT_EQ(FirstDifferenceWithin(looped, Cyclic(fx_->expected, want), fx_->bits, Case().seekTolerance), -1);
  EXPECT_EQ(Source().GetStatus(), 1);
  EXPECT_EQ(Source().GetPosition(kUnitBytes), want % Length());

  // Loop mode off again: the current pass plays to its end and the source ends.
  Source().SetLoopMode(0);
  const std::vector<uint8_t> rest = DrainAll();
  EXPECT_EQ(FirstDifferenceWithin(rest, Slice(fx_->expected, want % Length(), Length()), fx_->bits, Case().seekTolerance),
            -1);
  EXPECT_EQ(Source().GetStatus(), 0);
}

// After a seek to frame n the source delivers the decode from n: forwards and backwards, at the
// edges of the decoder's blocks and inside them, close to the end and after reading to it.
TEST_P(DecoderContract, SeeksAreSampleExact) {
  const int64_t bs = fx_->blockFrames;
  const int64_t total = Frames();
  const int64_t fb = fx_->frameBytes;
  const int64_t targets[] = {bs + 1, 0,        2 * bs + bs / 2, bs,         bs - 1,      1,     total - 1,
                             total / 2, total - 2, (total / bs) * bs, total - bs - 3, 3 * bs, bs / 3, 0};
  for (int64_t n : targets) {
    if (n < 0 || n >= total) continue;
    SCOPED_TRACE("target frame " + std::to_string(n));
    Source().Seek(n, kUnitFrames);
    EXPECT_EQ(Source().GetPosition(kUnitFrames), n);
    const int64_t want = std::min<int64_t>(total - n, 3000) * fb;
    const std::vector<uint8_t> got = DrainAll(want);
    ASSERT_EQ(static_cast<int64_t>(got.size()), want);
    EXPECT_EQ(FirstDifferenceWithin(got, Slice(fx_->expected, n * fb, want), fx_->bits, Case().seekTolerance), -1);
    // (A WAV source that delivered its last byte is rewound at once.)
    if (n * fb + want < Length()) {
      EXPECT_EQ(Source().GetPosition(kUnitBytes), n * fb + want);
    }
  }
  // A byte inside a frame seeks to that frame; the rest of the decode follows exactly and ends.
  const int64_t n = total / 3 + 5;
  Source().Seek(n * fb + fb - 1, kUnitBytes);
  EXPECT_EQ(Source().GetPosition(kUnitFrames), n);
  EXPECT_EQ(FirstDifferenceWithin(DrainAll(), Slice(fx_->expected, n * fb, Length()), fx_->bits, Case().seekTolerance),
            -1);
  EXPECT_EQ(Source().GetStatus(), 0);
}

// Every kind's Seek answers one thing: the position in bytes it leaves, what GetPosition
// answers next; in frames and bytes that is the whole frame named, before the start the start.
TEST_P(DecoderContract, SeekAnswersThePositionItLeaves) {
  const int64_t total = Frames();
  const int64_t fb = fx_->frameBytes;
  const struct {
    int64_t target;
    int32_t unit;
    int64_t frame;  // the frame it must reach; -1: wherever the kind takes it
  } seeks[] = {
      {total / 2, kUnitFrames, total / 2}, {3 * fb + fb - 1, kUnitBytes, 3}, {0, kUnitFrames, 0},
      {total - 1, kUnitFrames, total - 1}, {-5, kUnitFrames, -1},       {total / 3, kUnitBytes, -1},
      {500, kUnitMilliseconds, -1},         {total, kUnitFrames, -1},    {total + 1000, kUnitFrames, -1},
      {7, 3, -1},                           {1, kUnitFrames, 1},
  };
  std::vector<uint8_t> buf(1000);
  for (const auto& s : seeks) {
    SCOPED_TRACE("target " + std::to_string(s.target) + " unit " + std::to_string(s.unit));
    const int64_t answer = Source().Seek(s.target, s.unit);
    EXPECT_EQ(answer, Source().GetPosition(kUnitBytes));
    EXPECT_GE(answer, 0);
    EXPECT_LE(answer, Length());
    if (s.frame >= 0) {
      EXPECT_EQ(answer, s.frame * fb);
    }
    Source().SetStatus(1);
    Source().FillBuffer(buf.data(), static_cast<int32_t>(buf.size()));  // the next seek starts elsewhere
  }
}

// A seek to the end leaves nothing to deliver; a seek back to the start plays it all again.
TEST_P(DecoderContract, SeekToTheEndThenBackToTheStart) {
  Source().Seek(Frames(), kUnitFrames);
  std::vector<uint8_t> buf(256);
  EXPECT_EQ(Source().FillBuffer(buf.data(), static_cast<int32_t>(buf.size())), 0);
  Source().Seek(0, kUnitFrames);
  Source().SetStatus(1);
  EXPECT_EQ(Source().GetPosition(kUnitBytes), 0);
  EXPECT_EQ(FirstDifference(DrainAll(), fx_->expected), -1);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<DecoderCase, Kind>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Kind::Memory ? "_memory" : "_file");
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderContract,
                         testing::Combine(testing::ValuesIn(kCases), testing::Values(Kind::Memory, Kind::File)),
                         CaseName);

// ---- Damaged input: a straight decode's worth, no more, and loops that end ----

class DamagedInput : public testing::TestWithParam<DecoderCase> {};

// A file cut anywhere plays what the library's own straight decode of the cut file gets, up to
// the source's length; past three quarters of the file the headers are whole and it loads.
TEST_P(DamagedInput, TruncatedFilesPlayWhatAStraightDecodeGets) {
  const DecoderCase& c = GetParam();
  const Fixture& fx = FixtureOf(c);
  if (!fx.skip.empty()) GTEST_SKIP() << fx.skip;
  const int64_t size = static_cast<int64_t>(fx.file.size());
  for (int64_t cut : {int64_t{42}, int64_t{300}, int64_t{1500}, size / 4, size / 3, size / 2 + 17, size - 300,
                      size - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<uint8_t> bytes = Slice(fx.file, 0, cut);
    Opened source(c, bytes, Kind::Memory);
    const std::vector<uint8_t> reference = c.reference(bytes);
    // (A file of one block cut inside it has nothing whole to play: refused as damaged.)
    if (cut >= size / 4 * 3 && !reference.empty()) {
      ASSERT_TRUE(source) << source.why();
    }
    if (!source) continue;  // cut inside the headers
    const int64_t length = source->GetLength(kUnitBytes);
    const std::vector<uint8_t> got = Drain(*source);
    EXPECT_LE(static_cast<int64_t>(got.size()), length);
    EXPECT_EQ(FirstDifference(got, Slice(reference, 0, length)), -1);
  }
}

// Random bit errors past the first headers: the source ends without delivering more than its
// length, a loop over it terminates, and a seek answers one way or the other.
TEST_P(DamagedInput, BitErrorsEndWithoutOverrunAndLoopsTerminate) {
  const DecoderCase& c = GetParam();
  const Fixture& fx = FixtureOf(c);
  if (!fx.skip.empty()) GTEST_SKIP() << fx.skip;
  const size_t kKept = c.load == &Flac ? 42 : 0;  // FLAC's magic and STREAMINFO, so most inputs load
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<uint8_t> bytes = fx.file;
    uint32_t x = seed;
    for (int i = 0; i < 40; ++i) {
      x = x * 1664525u + 1013904223u;
      bytes[kKept + (x >> 8) % (bytes.size() - kKept)] ^= static_cast<uint8_t>(1u << (x % 8));
    }
    for (int loop : {0, 1}) {
      Opened source(c, bytes, Kind::Memory);
      if (!source) continue;
      source->SetLoopMode(loop);
      const int64_t length = source->GetLength(kUnitBytes);
      const std::vector<uint8_t> got = Drain(*source, 3 * length + 4096);
      if (loop == 0) {
        EXPECT_LE(static_cast<int64_t>(got.size()), length);
      }
      source->SetStatus(1);
      source->Seek(source->GetLength(kUnitFrames) / 2, kUnitFrames);
      Drain(*source, length);
    }
  }
}

std::vector<DecoderCase> WithReference() {
  std::vector<DecoderCase> out;
  for (const DecoderCase& c : kCases)
    if (c.reference) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Decoders, DamagedInput, testing::ValuesIn(WithReference()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- A file that changes while it plays ----

class ChangedWhilePlaying : public testing::TestWithParam<DecoderCase> {};

// The file is cut short, or its second half overwritten with noise, after a quarter of it was
// played from disk: the source stops early, says why (IMvMusic::fault), and its position is
// where it stopped, for the message's time. A file of one piece played to its end says nothing.
TEST_P(ChangedWhilePlaying, StopsEarlyAndSaysWhy) {
  const DecoderCase& c = GetParam();
  const std::string name = c.name;
  // FLAC in Ogg plays unmeasured, and a chained Ogg file's first link may end before the cut:
  // neither knows where its true end lies.
  if (name.rfind("flac_ogg", 0) == 0 || name.find("chained") != std::string::npos) GTEST_SKIP();
  const Fixture& fx = FixtureOf(c);
  if (!fx.skip.empty()) GTEST_SKIP() << fx.skip;
  const auto size = static_cast<off_t>(fx.file.size());
  const int64_t length = static_cast<int64_t>(fx.expected.size());
  enum class Change { None, Cut, Noise };
  for (const Change change : {Change::None, Change::Cut, Change::Noise}) {
    // Noise is PCM to a WAV reader (ours or libsndfile's): only a decoder can tell.
    if (change == Change::Noise && (c.load == &Wav || c.load == &Sndfile)) continue;
    SCOPED_TRACE(change == Change::None ? "unchanged" : change == Change::Cut ? "cut" : "noise");
    TempDir dir;
    const std::string path = dir.File("playing.bin");
    ASSERT_TRUE(WriteFile(path, fx.file));
    IMvStream* stream = OpenFileStream(path);
    ASSERT_NE(stream, nullptr);
    std::string why;
    SourceRef source = c.load(stream, &why);
    ASSERT_TRUE(source) << why;
    std::vector<uint8_t> got = Drain(*source, length / 4);
    if (change == Change::Cut) {
      ASSERT_EQ(truncate(path.c_str(), size * 3 / 4), 0);
    } else if (change == Change::Noise) {
      std::vector<uint8_t> noise(fx.file.size() - fx.file.size() / 2);
      uint32_t x = 12345;
      for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
      std::vector<uint8_t> changed = Slice(fx.file, 0, size / 2);
      changed.insert(changed.end(), noise.begin(), noise.end());
      ASSERT_TRUE(WriteFileInPlace(path, changed));
    }
    // The rest, to the fill that ends the source: that fill says why, as the source does.
    std::vector<uint8_t> buf(4099);
    FillResult last;
    for (int fills = 0; !last.ended && fills < 1000000; ++fills) {
      last = source->Fill(buf.data(), static_cast<int32_t>(buf.size()));
      ASSERT_GE(last.bytes, 0);
      got.insert(got.end(), buf.begin(), buf.begin() + last.bytes);
      if (last.bytes == 0 && !last.ended) break;
    }
    EXPECT_TRUE(last.ended);
    EXPECT_EQ(last.fault, source->fault.load());
    EXPECT_EQ(source->GetStatus(), 0);
    if (change == Change::None) {
      EXPECT_EQ(source->fault.load(), nullptr);
      EXPECT_EQ(static_cast<int64_t>(got.size()), length);
      continue;
    }
    // A small file may have been read whole before the change (the stream's buffer, a decoder's
    // read-ahead): it then plays to its end. A larger one cannot have been.
    if (fx.file.size() > 64 * 1024) {
      EXPECT_LT(static_cast<int64_t>(got.size()), length) << "played past the change";
    }
    if (static_cast<int64_t>(got.size()) == length) {
      EXPECT_EQ(source->fault.load(), nullptr);
      continue;
    }
    ASSERT_NE(source->fault.load(), nullptr) << "a file that broke was reported as ended";
    EXPECT_TRUE(std::string(source->fault.load()) == kFaultEndedEarly ||
                std::string(source->fault.load()) == kFaultDamaged);
    EXPECT_GE(static_cast<int64_t>(got.size()), length / 4);
    EXPECT_EQ(source->GetPosition(kUnitBytes), static_cast<int64_t>(got.size())) << "the time of the error";
    // A seek (Play after the stop starts again from the top) clears it.
    source->Seek(0, kUnitFrames);
    EXPECT_EQ(source->fault.load(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Decoders, ChangedWhilePlaying, testing::ValuesIn(kCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Damage the decoder plays on past, and headers that promise more than there is ----

// How a crafted file must end.
enum class CraftedEnd {
  kPlaysOnPastDamage,  // the damage skipped and noted once, the rest played, no fault
  kLengthCorrected,    // nothing wrong with the sound: the length becomes what decoded, no fault
  kDamagedToTheEnd,    // nothing whole after the damage: it stops there, "damaged"
  kCutShort,           // the last frame cut off: "cut short"
  kBothPlay,           // two files end to end: both play, no fault, the length is their sum
};

struct CraftedCase {
  const char* name;
  Loader load;
  std::function<Fixture()> clean;  // the file undamaged and its decode
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> craft;
  CraftedEnd end;
};

void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

// Twelve seconds of CBR stereo and of VBR, each with its LAME header: long enough that 100 frames
// lie well inside.
const Fixture& LongMp3(bool vbr) {
  static const Fixture cbr = Mp3Fixture(Mp3Spec(2, 44100, 12 * 44100 + 7, false));
  static const Fixture varying = Mp3Fixture(Mp3Spec(2, 44100, 12 * 44100 + 7, true));
  return vbr ? varying : cbr;
}

std::vector<uint8_t> Inserted(const std::vector<uint8_t>& file, size_t at, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = Slice(file, 0, static_cast<int64_t>(at));
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return out;
}

std::vector<uint8_t> Overwritten(const std::vector<uint8_t>& file, size_t at, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = file;
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), out.size() - at)),
            out.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

// The offset of the file's frame at `fraction` of its frames.
size_t FrameAt(const std::vector<uint8_t>& file, double fraction) {
  const std::vector<int64_t> offsets = Mp3FrameOffsets(file);
  EXPECT_GT(offsets.size(), 200u) << "the fixture's frames were not found";
  return offsets.empty() ? 0 : static_cast<size_t>(offsets[static_cast<size_t>(fraction * offsets.size())]);
}

const CraftedCase kCraftedCases[] = {
    {"mp3_200k_garbage_inserted_mid_file", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) { return Inserted(f, FrameAt(f, 0.5), Garbage(200 * 1024, 7)); },
     CraftedEnd::kPlaysOnPastDamage},
    {"mp3_vbr_garbage_inserted_inside_a_frame", &Mp3, [] { return LongMp3(true); },
     [](const std::vector<uint8_t>& f) { return Inserted(f, FrameAt(f, 0.4) + 100, Garbage(50 * 1024, 8)); },
     CraftedEnd::kPlaysOnPastDamage},
    {"mp3_sync_broken_for_100_frames", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) { return Mp3WithSyncBroken(f, 150, 100); }, CraftedEnd::kPlaysOnPastDamage},
    {"mp3_overwritten_with_garbage_mid_file", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) { return Overwritten(f, FrameAt(f, 0.3) + 55, Garbage(40 * 1024, 9)); },
     CraftedEnd::kPlaysOnPastDamage},
    {"mp3_header_overstates_the_frame_count", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) { return Mp3WithFrameCountOff(f, 300, true); }, CraftedEnd::kLengthCorrected},
    {"mp3_vbr_header_overstates_the_frame_count", &Mp3, [] { return LongMp3(true); },
     [](const std::vector<uint8_t>& f) { return Mp3WithFrameCountOff(f, 40, true); }, CraftedEnd::kLengthCorrected},
    {"mp3_header_overstates_the_count_against_its_checksum", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) { return Mp3WithFrameCountOff(f, 300, false); },
     CraftedEnd::kLengthCorrected},
    {"mp3_overwritten_with_garbage_to_the_end", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) {
       const size_t at = FrameAt(f, 0.5) + 10;
       return Overwritten(f, at, Garbage(f.size() - at, 10));
     },
     CraftedEnd::kDamagedToTheEnd},
    {"mp3_two_files_end_to_end", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) {
       std::vector<uint8_t> both = f;
       both.insert(both.end(), f.begin(), f.end());
       return both;
     },
     CraftedEnd::kBothPlay},
    {"mp3_cut_inside_a_frame", &Mp3, [] { return LongMp3(false); },
     [](const std::vector<uint8_t>& f) { return Slice(f, 0, static_cast<int64_t>(FrameAt(f, 0.6)) + 200); },
     CraftedEnd::kCutShort},
};

class CraftedDamage : public testing::TestWithParam<CraftedCase> {};

// A header that miscounts the frames, or damage before the end, moves the end that the header's
// gapless count marks: the encoder's padding (silence, under two MPEG frames) then plays too.
constexpr int64_t kPaddingSlackFrames = 2 * 1152;

// Where `want` (16-bit samples) lies in got within one step a sample, searched from `from` to
// `to` (bytes, in steps of whole frames of frameBytes); -1 when it is not there.
int64_t FindWithin(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int64_t from, int64_t to,
                   int64_t frameBytes) {
  const auto wantBytes = static_cast<int64_t>(want.size());
  const int64_t head = std::min<int64_t>(wantBytes, 64);
  for (int64_t at = std::max<int64_t>(from, 0); at <= to && at + wantBytes <= static_cast<int64_t>(got.size());
       at += frameBytes) {
    const auto* g = got.data() + at;
    if (FirstDifferenceWithin(std::vector<uint8_t>(g, g + head), Slice(want, 0, head), 16, 1.0) == -1 &&
        FirstDifferenceWithin(std::vector<uint8_t>(g, g + wantBytes), want, 16, 1.0) == -1) {
      return at;
    }
  }
  return -1;
}

// The crafted file plays through (from memory and from a file) and ends as its case says. What
// it plays is the clean file's decode: up to the damage sample for sample, none of the damage
// as sound (no more frames than the clean file has, but for the padding), and the clean end
// once the stream is back.
TEST_P(CraftedDamage, PlaysWhatIsWholeAndEndsAsItShould) {
  const CraftedCase& c = GetParam();
  const Fixture& clean = c.clean();
  const std::vector<uint8_t> bytes = c.craft(clean.file);
  const DecoderCase decoder{c.name, c.load, nullptr};
  const int64_t fb = clean.frameBytes;
  const auto cleanBytes = static_cast<int64_t>(clean.expected.size());
  const int64_t slack = kPaddingSlackFrames * fb;
  for (const Kind kind : {Kind::Memory, Kind::File}) {
    SCOPED_TRACE(kind == Kind::Memory ? "memory" : "file");
    Opened source(decoder, bytes, kind);
    ASSERT_TRUE(source) << source.why();
    const std::vector<uint8_t> got = Drain(*source);
    const auto gotBytes = static_cast<int64_t>(got.size());
    const int64_t damageAt = source->damageSkippedAt.load();
    const char* fault = source->fault.load();
    EXPECT_EQ(source->GetStatus(), 0);
    const int64_t most = c.end == CraftedEnd::kBothPlay ? 2 * cleanBytes + 2 * slack : cleanBytes + slack;
    EXPECT_LE(gotBytes, most) << "played more than the clean file holds: damage played as sound";
    switch (c.end) {
      case CraftedEnd::kPlaysOnPastDamage: {
        EXPECT_EQ(fault, nullptr) << fault;
        ASSERT_GE(damageAt, 0) << "the damage was not noted";
        EXPECT_EQ(damageAt % fb, 0);
        EXPECT_EQ(FirstDifference(Slice(got, 0, damageAt), Slice(clean.expected, 0, damageAt)), -1);
        // After the damage it plays the clean file's decode again: a second of it from 60 % in
        // (past every case's damage) lies in what was delivered after the damage. (Within a step:
        // after a resync libmpg123 rounds a few samples one step apart. Not the very end:
        // libmpg123 places the gapless end by the frames it counted, which the damage changed:
        // the encoder's padding may move, or cut a hole of its length.)
        const int64_t second = 44100 * fb;
        ASSERT_GT(gotBytes, damageAt + 2 * second) << "it did not play on";
        const int64_t lateAt = cleanBytes / fb * 6 / 10 * fb;
        const std::vector<uint8_t> late = Slice(clean.expected, lateAt, second);
        EXPECT_GE(FindWithin(got, late, damageAt, gotBytes, fb), 0)
            << "the end after the damage is not the clean file's";
        EXPECT_EQ(source->GetLength(kUnitBytes), gotBytes) << "the length is what played";
        break;
      }
      case CraftedEnd::kLengthCorrected:
        EXPECT_EQ(fault, nullptr) << fault;
        EXPECT_EQ(damageAt, -1);
        EXPECT_GE(gotBytes, cleanBytes);
        EXPECT_EQ(FirstDifference(Slice(got, 0, cleanBytes), clean.expected), -1);
        EXPECT_EQ(source->GetLength(kUnitBytes), gotBytes) << "the length is what played";
        break;
      case CraftedEnd::kBothPlay:
        EXPECT_EQ(fault, nullptr) << fault;
        EXPECT_EQ(damageAt, -1);
        EXPECT_EQ(FirstDifference(Slice(got, 0, cleanBytes), clean.expected), -1);
        EXPECT_GE(gotBytes, 2 * cleanBytes) << "the second file was not played";
        EXPECT_EQ(source->GetLength(kUnitBytes), gotBytes) << "the length is what played";
        break;
      case CraftedEnd::kDamagedToTheEnd:
      case CraftedEnd::kCutShort:
        ASSERT_NE(fault, nullptr) << "a file that broke was reported as ended";
        EXPECT_STREQ(fault, c.end == CraftedEnd::kCutShort ? kFaultEndedEarly : kFaultDamaged);
        EXPECT_EQ(source->GetPosition(kUnitBytes), gotBytes) << "the time of the error";
        EXPECT_GE(gotBytes, cleanBytes / 3);
        EXPECT_EQ(FirstDifference(got, Slice(clean.expected, 0, gotBytes)), -1);
        break;
    }
    // A second pass after a seek to the start plays the same again.
    source->Seek(0, kUnitFrames);
    source->SetStatus(1);
    EXPECT_EQ(FirstDifference(Drain(*source), got), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Decoders, CraftedDamage, testing::ValuesIn(kCraftedCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Refused input ----

struct RejectCase {
  const char* name;
  Loader load;
  std::function<std::vector<uint8_t>()> make;
  const char* log;  // the loader's last diagnostic line
  const char* why;  // its reason; "" for content it does not take for its own format
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> WavFile() { return MakeWav(WavLayout{}, Pcm16(TestPattern16(100, 2))); }
const DecoderCase& CaseNamed(const std::string& name) {
  for (const DecoderCase& c : kCases)
    if (name == c.name) return c;
  ADD_FAILURE() << "no case " << name;
  return kCases[0];
}
std::vector<uint8_t> FlacFile() { return FixtureOf(CaseNamed("flac_s16_stereo_bare")).file; }
std::vector<uint8_t> OggFile() { return FixtureOf(CaseNamed("ogg_stereo")).file; }
std::vector<uint8_t> OggFlacFile() { return FixtureOf(CaseNamed("flac_ogg_s16_mono")).file; }
std::vector<uint8_t> ModFile() { return MakeMod(SimpleSong(1)); }
std::vector<uint8_t> Mp3File() { return FixtureOf(CaseNamed("mp3_cbr_stereo")).file; }
std::vector<uint8_t> OpusFile() { return FixtureOf(CaseNamed("opus_stereo")).file; }
// Valid-looking MPEG frame headers every 100 bytes, none where a frame's length says the next
// one starts.
std::vector<uint8_t> SyncWordsEverywhere() {
  std::vector<uint8_t> b(8000, 0x55);
  for (size_t i = 0; i + 4 <= b.size(); i += 100) {
    b[i] = 0xFF, b[i + 1] = 0xFB, b[i + 2] = 0x90, b[i + 3] = 0x44;  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
  }
  return b;
}
std::vector<uint8_t> Noise() {
  std::vector<uint8_t> b(5000);
  uint32_t x = 7;
  for (auto& v : b) v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return b;
}
std::vector<uint8_t> Prefixed(std::vector<uint8_t> prefix, const std::vector<uint8_t>& file) {
  prefix.insert(prefix.end(), file.begin(), file.end());
  return prefix;
}
std::vector<uint8_t> FlacMagicThenJunk() {
  std::vector<uint8_t> b = {'f', 'L', 'a', 'C'};
  for (int i = 0; i < 3000; ++i) b.push_back(static_cast<uint8_t>(i * 73 + 11));
  return b;
}
// The first audio frame starts at the first frame sync code after the metadata.
size_t FirstFlacFrame(const std::vector<uint8_t>& file) {
  for (size_t i = 42; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] & 0xFE) == 0xF8) return i;
  return 0;
}
std::vector<uint8_t> FlacFirstFrameDamaged() {
  std::vector<uint8_t> b = FlacFile();
  b[FirstFlacFrame(b) + 200] ^= 0x5A;
  return b;
}
// An ID3v2 tag whose size says about 16 KiB: past the FLAC stream's start.
std::vector<uint8_t> FlacBehindAnId3v2TagTooLong() {
  std::vector<uint8_t> b = Prefixed(Id3v2Tag(false, 100), FlacFile());
  b[8] = 0x7F;
  return b;
}
// The first page's packet: 0x7F "FLAC", version, header count, "fLaC", then STREAMINFO's block
// header and body; its sample rate field is zeroed.
std::vector<uint8_t> OggFlacDamagedStreamInfo() {
  std::vector<uint8_t> b = OggFlacFile();
  const size_t streamInfo = 27 + b[26] + 9 + 4 + 4;
  b[streamInfo + 10] = b[streamInfo + 11] = 0;
  b[streamInfo + 12] &= 0x0F;
  return b;
}
// The comment header's page follows the identification page (58 bytes): its packet damaged
// and the page's checksum made valid again (libogg's own function), so that libvorbis itself
// sees the damage.
std::vector<uint8_t> OggSecondHeaderDamaged() {
  std::vector<uint8_t> b = OggFile();
  const size_t page = 58;
  const size_t packet = page + 27 + b[page + 26];
  b[packet + 1] = 'x';  // "vorbis" becomes "xorbis"
  ogg_page og{};
  og.header = b.data() + page;
  og.header_len = 27 + b[page + 26];
  og.body = og.header + og.header_len;
  og.body_len = 0;
  for (int i = 0; i < b[page + 26]; ++i) og.body_len += b[page + 27 + static_cast<size_t>(i)];
  ogg_page_checksum_set(&og);
  return b;
}
// A 669 song whose order list holds only ends: libopenmpt takes the header, then finds nothing
// to play.
std::vector<uint8_t> Composer669WithoutOrders() {
  std::vector<uint8_t> b = Make669(SimpleSong(1));
  std::fill(b.begin() + 113, b.begin() + 113 + 128, 0xFF);
  return b;
}

const char* const kWavRejected = "Wav rejected";
const char* const kWavLoader = "Wav Loader...";  // refusals after the header say no more
const char* const kFlacTag = "Flac tag rejected";
const char* const kFlacDecoder = "Flac decoder rejected";
const char* const kOggRejected = "OGG decoder rejected";
const char* const kDumbRejected = "Dumb rejected";
const char* const kMp3Rejected = "Mp3 rejected";
const char* const kOpusRejected = "Opus rejected";
const char* const kOpusDecoder = "Opus decoder rejected";
const char* const kOpenMptRejected = "OpenMpt rejected:";
const char* const kSndfileRejected = "Sndfile rejected:";
const char* const kWavPackRejected = "WavPack rejected";
const char* const kFfmpegRejected = "FFmpeg rejected";

std::vector<uint8_t> AlawWavFile() { return FixtureOf(CaseNamed("sndfile_wav_alaw_stereo")).file; }
std::vector<uint8_t> AiffFile() { return FixtureOf(CaseNamed("sndfile_aiff_s16_stereo")).file; }
std::vector<uint8_t> WavPackFile() { return FixtureOf(CaseNamed("wavpack_s16_stereo")).file; }
// An AIFF whose sound data chunk holds no frames (libsndfile opens it).
std::vector<uint8_t> AiffWithoutFrames() {
  SndfileEncoding e;
  e.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  e.frames = 0;
  return EncodeSndfile(e);
}
std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
// A PNG's signature and header chunk (FFmpeg's probe knows it by the signature).
std::vector<uint8_t> PngStart() {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                            0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0, 0x90, 0x91, 0x68, 0x36};
  b.resize(2000, 0);
  return b;
}
std::vector<uint8_t> M4aFile() { return FixtureOf(CaseNamed("ffmpeg_aac_mono_m4a_faststart")).file; }
// The first block header kept, its body cut away.
std::vector<uint8_t> WavPackCutInTheFirstBlock() { return Slice(WavPackFile(), 0, 40); }

const RejectCase kRejects[] = {
    {"wav_empty", &Wav, [] { return std::vector<uint8_t>(); }, kWavRejected, ""},
    {"wav_flac", &Wav, &FlacFile, kWavRejected, ""},
    {"wav_ogg", &Wav, &OggFile, kWavRejected, ""},
    {"wav_noise", &Wav, &Noise, kWavRejected, ""},
    {"wav_module", &Wav, &ModFile, kWavRejected, ""},
    {"wav_no_data_chunk", &Wav, [] { return Slice(WavFile(), 0, 36); }, kWavLoader, "WAV: no data chunk"},
    {"wav_rf64_ds64_too_short", &Wav, [] {
       WavLayout l;
       l.form = "RF64";
       std::vector<uint8_t> b = MakeWav(l, Pcm16(TestPattern16(100, 2)));
       b[16] = 20;  // ds64 of 20 bytes: too short for its fixed fields
       return b;
     }, kWavLoader, "WAV: damaged ds64 chunk"},
    {"flac_empty", &Flac, [] { return std::vector<uint8_t>(); }, kFlacTag, ""},
    {"flac_wav", &Flac, &WavFile, kFlacTag, ""},
    {"flac_ogg_vorbis", &Flac, &OggFile, kFlacTag, ""},
    {"flac_id3v2_tag_then_wav", &Flac, [] { return Prefixed(Id3v2Tag(false, 100), WavFile()); }, kFlacTag, ""},
    {"flac_id3v2_tag_too_long", &Flac, &FlacBehindAnId3v2TagTooLong, kFlacTag, ""},
    {"flac_magic_only", &Flac, [] { return std::vector<uint8_t>{'f', 'L', 'a', 'C'}; }, kFlacDecoder,
     "FLAC: damaged stream info"},
    {"flac_magic_then_junk", &Flac, &FlacMagicThenJunk, kFlacDecoder, "FLAC: damaged stream info"},
    {"flac_cut_in_streaminfo", &Flac, [] { return Slice(FlacFile(), 0, 20); }, kFlacDecoder,
     "FLAC: damaged stream info"},
    {"flac_first_frame_damaged", &Flac, &FlacFirstFrameDamaged, kFlacDecoder, "FLAC: stream damaged at frame 0"},
    {"flac_cut_after_the_metadata",
     &Flac, [] { return Slice(FlacFile(), 0, static_cast<int64_t>(FirstFlacFrame(FlacFile()))); }, kFlacDecoder,
     "FLAC: no audio frames"},
    {"flac_ogg_damaged_streaminfo", &Flac, &OggFlacDamagedStreamInfo, kFlacDecoder, "FLAC: damaged stream info"},
    {"ogg_empty", &Ogg, [] { return std::vector<uint8_t>(); }, kOggRejected, ""},
    {"ogg_wav", &Ogg, &WavFile, kOggRejected, ""},
    {"ogg_flac", &Ogg, &FlacFile, kOggRejected, ""},
    {"ogg_noise", &Ogg, &Noise, kOggRejected, ""},
    {"ogg_headers_cut", &Ogg, [] { return Slice(OggFile(), 0, 200); }, kOggRejected, "Ogg Vorbis: damaged header"},
    {"ogg_second_header_damaged", &Ogg, &OggSecondHeaderDamaged, kOggRejected, "Ogg Vorbis: damaged header"},
    {"ogg_capture_pattern_only", &Ogg, [] { return std::vector<uint8_t>{'O', 'g', 'g', 'S', 0, 2, 0, 0}; },
     kOggRejected, ""},
    {"ogg_flac_in_ogg", &Ogg, &OggFlacFile, kOggRejected, "Ogg: neither Vorbis, Opus nor FLAC inside"},
    {"ogg_opus", &Ogg, &OpusFile, kOggRejected, ""},
    {"mp3_empty", &Mp3, [] { return std::vector<uint8_t>(); }, kMp3Rejected, ""},
    {"mp3_wav", &Mp3, &WavFile, kMp3Rejected, ""},
    {"mp3_flac", &Mp3, &FlacFile, kMp3Rejected, ""},
    {"mp3_ogg", &Mp3, &OggFile, kMp3Rejected, ""},
    {"mp3_opus", &Mp3, &OpusFile, kMp3Rejected, ""},
    {"mp3_noise", &Mp3, &Noise, kMp3Rejected, ""},
    {"mp3_module", &Mp3, &ModFile, kMp3Rejected, ""},
    {"mp3_xm_module", &Mp3, [] { return MakeXm(SimpleSong(2)); }, kMp3Rejected, ""},
    {"mp3_flac_behind_id3v2", &Mp3, [] { return Prefixed(Id3v2Tag(false, 100), FlacFile()); }, kMp3Rejected, ""},
    {"mp3_two_frames_then_noise", &Mp3, [] { return Prefixed(Slice(Mp3File(), 0, 2 * 417), Noise()); }, kMp3Rejected,
     ""},
    {"mp3_sync_words_without_frames", &Mp3, &SyncWordsEverywhere, kMp3Rejected, ""},
    {"opus_empty", &Opus, [] { return std::vector<uint8_t>(); }, kOpusRejected, ""},
    {"opus_wav", &Opus, &WavFile, kOpusRejected, ""},
    {"opus_ogg_vorbis", &Opus, &OggFile, kOpusRejected, ""},
    {"opus_flac_in_ogg", &Opus, &OggFlacFile, kOpusRejected, ""},
    {"opus_mp3", &Opus, &Mp3File, kOpusRejected, ""},
    {"opus_noise", &Opus, &Noise, kOpusRejected, ""},
    {"opus_headers_cut", &Opus, [] { return Slice(OpusFile(), 0, 60); }, kOpusDecoder, "Opus: damaged header"},
    {"module_empty", &Module, [] { return std::vector<uint8_t>(); }, kDumbRejected, ""},
    {"module_wav", &Module, &WavFile, kDumbRejected, ""},
    {"module_flac", &Module, &FlacFile, kDumbRejected, ""},
    {"module_ogg", &Module, &OggFile, kDumbRejected, ""},
    {"module_noise", &Module, &Noise, kDumbRejected, ""},
    {"openmpt_empty", &OpenMpt, [] { return std::vector<uint8_t>(); }, kOpenMptRejected, ""},
    {"openmpt_wav", &OpenMpt, &WavFile, kOpenMptRejected, ""},
    {"openmpt_noise", &OpenMpt, &Noise, kOpenMptRejected, ""},
    {"openmpt_669_without_orders", &OpenMpt, &Composer669WithoutOrders, kOpenMptRejected, "module: no orders to play"},
    {"sndfile_empty", &Sndfile, [] { return std::vector<uint8_t>(); }, kSndfileRejected, ""},
    {"sndfile_flac", &Sndfile, &FlacFile, kSndfileRejected, ""},
    {"sndfile_ogg", &Sndfile, &OggFile, kSndfileRejected, ""},
    {"sndfile_noise", &Sndfile, &Noise, kSndfileRejected, ""},
    {"sndfile_module", &Sndfile, &ModFile, kSndfileRejected, ""},
    {"sndfile_wavpack", &Sndfile, &WavPackFile, kSndfileRejected, ""},
    {"sndfile_wav_cut_in_the_header", &Sndfile, [] { return Slice(AlawWavFile(), 0, 30); }, kSndfileRejected,
     "WAV: Error in WAV file. No 'data' chunk marker."},
    {"sndfile_aiff_without_frames", &Sndfile, &AiffWithoutFrames, kSndfileRejected, "AIFF: no audio frames"},
    {"wavpack_empty", &WavPack, [] { return std::vector<uint8_t>(); }, kWavPackRejected, ""},
    {"wavpack_wav", &WavPack, &WavFile, kWavPackRejected, ""},
    {"wavpack_aiff", &WavPack, &AiffFile, kWavPackRejected, ""},
    {"wavpack_noise", &WavPack, &Noise, kWavPackRejected, ""},
    {"wavpack_cut_in_the_first_block", &WavPack, &WavPackCutInTheFirstBlock, kWavPackRejected,
     "WavPack: can't read all of WavPack file!"},
    {"ffmpeg_empty", &Ffmpeg, [] { return std::vector<uint8_t>(); }, kFfmpegRejected, ""},
    {"ffmpeg_noise", &Ffmpeg, &Noise, kFfmpegRejected, ""},
    {"ffmpeg_text", &Ffmpeg, [] { return Text("Notes for the party\nbring the records\n"); }, kFfmpegRejected, ""},
    {"ffmpeg_m3u", &Ffmpeg, [] { return Text("#EXTM3U\n#EXTINF:123,Artist - Title\nsong.m4a\n"); }, kFfmpegRejected, ""},
    // libavformat reads this as a stream list and would fetch its entries.
    {"ffmpeg_hls_list", &Ffmpeg,
     [] { return Text("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10,\nsong.m4a\n"); },
     kFfmpegRejected, ""},
    {"ffmpeg_png", &Ffmpeg, &PngStart, kFfmpegRejected, ""},
    {"ffmpeg_video_only", &Ffmpeg, [] { return MakeWithFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -an", ".mkv"); },
     kFfmpegRejected, ""},
    // The module rows come after this one, and the kinds of earlier rows stay theirs.
    {"ffmpeg_mod", &Ffmpeg, &ModFile, kFfmpegRejected, ""},
    {"ffmpeg_xm", &Ffmpeg, [] { return MakeXm(SimpleSong(2)); }, kFfmpegRejected, ""},
    {"ffmpeg_flac", &Ffmpeg, &FlacFile, kFfmpegRejected, ""},
    {"ffmpeg_mp3", &Ffmpeg, &Mp3File, kFfmpegRejected, ""},
    {"ffmpeg_m4a_cut_in_its_header", &Ffmpeg, [] { return Slice(M4aFile(), 0, 300); }, kFfmpegRejected,
     "FFmpeg: damaged QuickTime / MOV header"},
};

class RefusedInput : public testing::TestWithParam<RejectCase> {};

TEST_P(RefusedInput, SaysWhyAndLeavesTheStreamForTheNextLoader) {
  const std::vector<uint8_t> bytes = GetParam().make();
  IMvStream* stream = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  std::string why;
  const SourceRef result = GetParam().load(stream, &why);
  const std::string log = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  EXPECT_FALSE(result);
  EXPECT_NE(log.find(std::string("MvAudio: ") + GetParam().log), std::string::npos) << log;
  EXPECT_EQ(why, GetParam().why);
  // Still open, still the caller's to read from the start.
  stream->Seek(0);
  std::vector<uint8_t> again(bytes.size() + 1);
  EXPECT_EQ(stream->Read(again.data(), static_cast<int32_t>(again.size())), static_cast<int32_t>(bytes.size()));
  again.resize(bytes.size());
  EXPECT_EQ(again, bytes);
  FreeStream(stream);
}

INSTANTIATE_TEST_SUITE_P(Loaders, RefusedInput, testing::ValuesIn(kRejects),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(RefusedInput, NoStreamIsRefused) {
  for (Loader load : {&Wav, &Flac, &Ogg, &Module, &OpenMpt, &Mp3, &Opus}) EXPECT_FALSE(load(nullptr, nullptr));
  for (Loader load : {&Wav, &Flac, &Ogg, &Module, &OpenMpt, &Sndfile, &WavPack, &Ffmpeg}) EXPECT_FALSE(load(nullptr, nullptr));
}


// ---- Tags: each kind, and each wrapper a kind comes in, read by the decoder that plays it ----

// The textual fields a case expects; the rest of MusicTags is checked where it is set.
struct WantTags {
  std::string title, artist, album, track, disc;
  double trackGainDb = NAN;
};

struct TagCase {
  const char* name;
  Loader load;
  std::function<std::vector<uint8_t>()> make;
  WantTags want;
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

WantTags Want(std::string title = "", std::string artist = "", std::string album = "", std::string track = "",
              std::string disc = "", double trackGainDb = NAN) {
  return {std::move(title), std::move(artist), std::move(album), std::move(track), std::move(disc), trackGainDb};
}

// A LIST INFO chunk's body with the given items.
std::vector<uint8_t> ListInfo(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<uint8_t> b = {'I', 'N', 'F', 'O'};
  for (const auto& [id, text] : items) {
    b.insert(b.end(), id.begin(), id.end());
    const auto size = static_cast<uint32_t>(text.size() + 1);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    if (size & 1) b.push_back(0);
  }
  return b;
}

std::vector<uint8_t> TaggedWav(bool infoAfterData) {
  WavLayout l;
  const auto info = ListInfo({{"INAM", "Riff"}, {"IART", "Wave"}, {"IPRD", "Chunks"}, {"ITRK", "5"}});
  (infoAfterData ? l.chunksAfter : l.chunksBefore).push_back({"LIST", info});
  return MakeWav(l, Pcm16(TestPattern16(100, 2)));
}

std::vector<uint8_t> TaggedFlac(bool ogg) {
  FlacEncoding e;
  e.frames = 4410;
  e.ogg = ogg;
  e.tags = {"title=Night Drive", "ARTIST=Ann", "Artist=Bo", "ALBUM=Roads", "tracknumber=4", "TRACKTOTAL=9",
            "DISCNUMBER=1", "DISCTOTAL=2", "REPLAYGAIN_TRACK_GAIN=-7.25 dB"};
  return EncodeFlac(e);
}

std::vector<Id3Frame> Id3Frames(const char* title) {
  return {{"TIT2", 1, {title}},
          {"TPE1", 3, {"Ed"}},
          {"TALB", 0, {"Moor"}},
          {"TRCK", 3, {"1/8"}},
          {"TPOS", 3, {"2/3"}},
          {"TXXX", 3, {"REPLAYGAIN_TRACK_GAIN", "-4.00 dB"}}};
}

std::vector<uint8_t> Mp3Tagged(bool v2, bool v1) {
  Mp3Encoding e;
  e.frames = 11025;
  e.id3v1 = v1;
  e.title = "Fen", e.artist = "Fay", e.album = "Vinyl";
  const std::vector<uint8_t> mp3 = EncodeMp3(e);
  return v2 ? Prefixed(MakeId3v2(3, Id3Frames("Lark"), 100), mp3) : mp3;
}

std::vector<uint8_t> TaggedOpus() {
  OpusEncoding opus;
  opus.links[0].frames = 4800;
  opus.links[0].tags = {"Title=Tide", "ARTIST=Cy", "ARTIST=Di", "ALBUM=Shore", "TRACKNUMBER=2/5", "R128_TRACK_GAIN=-2560"};
  return EncodeOpus(opus);
}

std::vector<uint8_t> TaggedVorbis() {
  VorbisEncoding ogg;
  ogg.tags = {"TITLE=Dawn", "ALBUM=Fields", "TRACKNUMBER=3", "TOTALTRACKS=4", "REPLAYGAIN_TRACK_GAIN=+1.5 dB"};
  return EncodeVorbis(ogg);
}

std::vector<uint8_t> TaggedWavPack() {
  WavPackEncoding wv;
  wv.frames = 4410;
  wv.tags = {{"TITLE", "Packed"}, {"artist", "Cy"}, {"Album", "Boxes"}, {"Track", "2/9"}, {"Disc", "1"},
             {"REPLAYGAIN_TRACK_GAIN", "-2.50 dB"}};
  return EncodeWavPack(wv).wv;
}

std::vector<uint8_t> TaggedSndfile(int format) {
  SndfileEncoding e;
  e.format = format;
  e.frames = 441;
  e.strings = {{SF_STR_TITLE, "Aiff"}, {SF_STR_ARTIST, "Ivy"}};
  return EncodeSndfile(e);
}

// The module with its title field (at offset, `size` bytes, zero-padded) set to title.
std::vector<uint8_t> Titled(std::vector<uint8_t> file, size_t offset, size_t size, const char* title) {
  std::memset(file.data() + offset, 0, size);
  std::memcpy(file.data() + offset, title, std::strlen(title));
  return file;
}

const TagCase kTagCases[] = {
    {"wav_list_info_before_data", &Wav, [] { return TaggedWav(false); }, Want("Riff", "Wave", "Chunks", "5", "")},
    {"wav_list_info_after_data", &Wav, [] { return TaggedWav(true); }, Want("Riff", "Wave", "Chunks", "5", "")},
    {"wav_untagged", &Wav, &WavFile, Want()},
    {"flac", &Flac, [] { return TaggedFlac(false); }, Want("Night Drive", "Ann, Bo", "Roads", "4/9", "1/2", -7.25)},
    {"flac_in_ogg", &Flac, [] { return TaggedFlac(true); }, Want("Night Drive", "Ann, Bo", "Roads", "4/9", "1/2", -7.25)},
    // The ID3v2 tag fills what the stream's own comments leave out.
    {"flac_behind_id3v2", &Flac, [] { return Prefixed(MakeId3v2(4, Id3Frames("Lark")), TaggedFlac(false)); },
     Want("Night Drive", "Ann, Bo", "Roads", "4/9", "1/2", -7.25)},
    {"flac_without_comments_behind_id3v2", &Flac, [] { return Prefixed(MakeId3v2(3, Id3Frames("Lark"), 50), FlacFile()); },
     Want("Lark", "Ed", "Moor", "1/8", "2/3", -4.0)},
    {"flac_untagged", &Flac, &FlacFile, Want()},
    {"ogg_vorbis", &Ogg, &TaggedVorbis, Want("Dawn", "", "Fields", "3/4", "", 1.5)},
    {"opus_r128", &Opus, &TaggedOpus, Want("Tide", "Cy, Di", "Shore", "2/5", "", -5.0)},
    {"wavpack_apev2", &WavPack, &TaggedWavPack, Want("Packed", "Cy", "Boxes", "2/9", "1", -2.5)},
    {"wavpack_untagged", &WavPack, [] { return EncodeWavPack(WavPackEncoding{}).wv; }, Want()},
    {"mp3_id3v2_then_id3v1", &Mp3, [] { return Mp3Tagged(true, true); }, Want("Lark", "Ed", "Moor", "1/8", "2/3", -4.0)},
    {"mp3_id3v1_only", &Mp3, [] { return Mp3Tagged(false, true); }, Want("Fen", "Fay", "Vinyl", "", "")},
    {"mp3_untagged", &Mp3, [] { return Mp3Tagged(false, false); }, Want()},
    {"aiff_text_chunks", &Sndfile, [] { return TaggedSndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16); }, Want("Aiff", "Ivy", "", "", "")},
    {"wav_alaw_list_info", &Sndfile, [] { return TaggedSndfile(SF_FORMAT_WAV | SF_FORMAT_ALAW); }, Want("Aiff", "Ivy", "", "", "")},
    {"mod_dumb", &Module, [] { return Titled(MakeMod(SimpleSong(1)), 0, 20, "mod title"); }, Want("mod title")},
    {"xm_dumb", &Module, [] { return Titled(MakeXm(SimpleSong(1)), 17, 20, "xm title"); }, Want("xm title")},
    {"it_dumb", &Module, [] { return Titled(MakeIt(SimpleSong(1)), 4, 26, "it title"); }, Want("it title")},
    {"s3m_dumb", &Module, [] { return Titled(MakeS3m(SimpleSong(1)), 0, 28, "s3m title"); }, Want("s3m title")},
    {"s3m_openmpt", &OpenMpt, [] { return Titled(MakeS3m(SimpleSong(1)), 0, 28, "s3m title"); }, Want("s3m title")},
};

class DecoderTags : public testing::TestWithParam<TagCase> {};

TEST_P(DecoderTags, TheDecoderThatPlaysTheFileReadsItsTags) {
  const TagCase& c = GetParam();
  const std::vector<uint8_t> file = c.make();
  ASSERT_FALSE(file.empty());
  MvStreamPtr stream(OpenMemoryStream(file.data(), static_cast<int64_t>(file.size())));
  std::string why;
  SourceRef source = c.load(stream.get(), &why);
  ASSERT_TRUE(source) << why;
  stream.release();  // the source owns it now
  const MusicTags& got = source->Tags();
  EXPECT_EQ(got.title, c.want.title);
  EXPECT_EQ(got.artist, c.want.artist);
  EXPECT_EQ(got.album, c.want.album);
  EXPECT_EQ(got.track, c.want.track);
  EXPECT_EQ(got.disc, c.want.disc);
  if (std::isnan(c.want.trackGainDb)) EXPECT_TRUE(std::isnan(got.gain.trackGainDb)) << got.gain.trackGainDb;
  else EXPECT_DOUBLE_EQ(got.gain.trackGainDb, c.want.trackGainDb);
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderTags, testing::ValuesIn(kTagCases),
                         [](const testing::TestParamInfo<TagCase>& p) { return std::string(p.param.name); });

// MP4 atoms, ASF attributes and APE tags, as the files the ffmpeg program writes carry them, read
// by the FFmpeg row that plays them.
TEST(DecoderTagsFfmpeg, TheKindsFfmpegPlaysGiveTheirTags) {
  const struct {
    const char* encoder;
    const char* extension;
  } kinds[] = {{"aac", ".m4a"}, {"alac", ".m4a"}, {"wmav2", ".wma"}, {"tta", ".tta"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.encoder);
    if (!FfmpegHasEncoder(k.encoder)) {
      std::printf("skipped: the ffmpeg program lacks the %s encoder\n", k.encoder);
      continue;
    }
    const std::string args = std::string(k.encoder) +
                             " -metadata title=Harbour -metadata artist=Gil -metadata album=Piers -metadata track=3/7";
    const std::vector<uint8_t> file = EncodeWithFfmpeg(TestPattern16(4410, 2), 2, 44100, 16, args, k.extension);
    ASSERT_FALSE(file.empty());
    MvStreamPtr stream(OpenMemoryStream(file.data(), static_cast<int64_t>(file.size())));
    std::string why;
    SourceRef source = Ffmpeg(stream.get(), &why);
    ASSERT_TRUE(source) << why;
    stream.release();  // the source owns it now
    const MusicTags& got = source->Tags();
    EXPECT_EQ(got.title, "Harbour");
    EXPECT_EQ(got.artist, "Gil");
    EXPECT_EQ(got.album, "Piers");
    EXPECT_EQ(got.track.substr(0, 1), "3");  // some containers keep only the number
  }
}

// ---- Checksums: lossless files proved against the MD5 they store ----

struct ChecksumCase {
  const char* name;
  Loader load;
  std::function<std::vector<uint8_t>()> make;
  ChecksumVerdict straight;  // after a decode from the start to the end
};

void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

// STREAMINFO's MD5: after "fLaC", the block header and 18 bytes of the block.
constexpr size_t kFlacMd5At = 4 + 4 + 18;

std::vector<uint8_t> FlacWithMd5(uint8_t flip, bool zero) {
  std::vector<uint8_t> f = EncodeFlac(Encoding(2, 24, 4096, 30011));
  for (size_t i = 0; i < 16; ++i) f[kFlacMd5At + i] = zero ? 0 : f[kFlacMd5At + i] ^ (i == 5 ? flip : 0);
  return f;
}

// The MD5 libwavpack's tools store: each sample in its bytes, little-endian (8-bit unsigned).
std::vector<uint8_t> WavPackDigest(const WavPackEncoding& e) {
  Md5 md5;
  for (int32_t v : WavPackTestSignal(e)) {
    const auto u = static_cast<uint32_t>(v + (e.bytesPerSample == 1 ? 128 : 0));
    for (int b = 0; b < e.bytesPerSample; ++b) {
      const auto byte = static_cast<uint8_t>(u >> (8 * b));
      md5.Update(&byte, 1);
    }
  }
  const Md5::Digest d = md5.Final();
  return {d.begin(), d.end()};
}

std::vector<uint8_t> WavPackWithMd5(int bytesPerSample, bool right) {
  WavPackEncoding e;
  e.frames = 20011;
  e.bytesPerSample = bytesPerSample;
  e.md5 = WavPackDigest(e);
  if (!right) e.md5[3] ^= 0x40;
  return EncodeWavPack(e).wv;
}

const ChecksumCase kChecksumCases[] = {
    {"flac_intact", &Flac, [] { return FlacWithMd5(0, false); }, ChecksumVerdict::kMatches},
    {"flac_md5_edited", &Flac, [] { return FlacWithMd5(0x10, false); }, ChecksumVerdict::kDiffers},
    {"flac_md5_zero", &Flac, [] { return FlacWithMd5(0, true); }, ChecksumVerdict::kNone},
    {"flac_s16_intact_behind_id3v2", &Flac, [] { return Prefixed(MakeId3v2(3, Id3Frames("Lark")), FlacFile()); },
     ChecksumVerdict::kMatches},
    {"wavpack_s16_intact", &WavPack, [] { return WavPackWithMd5(2, true); }, ChecksumVerdict::kMatches},
    {"wavpack_u8_intact", &WavPack, [] { return WavPackWithMd5(1, true); }, ChecksumVerdict::kMatches},
    {"wavpack_s24_md5_wrong", &WavPack, [] { return WavPackWithMd5(3, false); }, ChecksumVerdict::kDiffers},
    {"wavpack_without_md5", &WavPack, [] { return EncodeWavPack(WavPackEncoding{}).wv; }, ChecksumVerdict::kNone},
    {"wav_has_none", &Wav, &WavFile, ChecksumVerdict::kNone},
};

class DecoderChecksum : public testing::TestWithParam<ChecksumCase> {
 protected:
  SourceRef Load(const std::vector<uint8_t>& file) {
    MvStreamPtr stream(OpenMemoryStream(file.data(), static_cast<int64_t>(file.size())));
    std::string why;
    SourceRef source = GetParam().load(stream.get(), &why);
    EXPECT_TRUE(source) << why;
    if (source) stream.release();
    return source;
  }
};

TEST_P(DecoderChecksum, ADecodeFromStartToEndGivesTheVerdict) {
  const std::vector<uint8_t> file = GetParam().make();  // the memory stream reads it in place
  SourceRef source = Load(file);
  ASSERT_TRUE(source);
  const ChecksumVerdict straight = GetParam().straight;
  EXPECT_EQ(source->Verdict(), straight == ChecksumVerdict::kNone ? straight : ChecksumVerdict::kChecking);
  Drain(*source);
  EXPECT_EQ(source->Verdict(), straight);
  // Played again, the verdict stays.
  source->Seek(source->GetLength(kUnitFrames) / 3, kUnitFrames);
  Drain(*source);
  EXPECT_EQ(source->Verdict(), straight);
}

TEST_P(DecoderChecksum, ASeekLeavesThePlayUncheckedAndBackToTheStartChecksAgain) {
  const ChecksumVerdict straight = GetParam().straight;
  if (straight == ChecksumVerdict::kNone) GTEST_SKIP() << "nothing stored";
  const std::vector<uint8_t> file = GetParam().make();  // the memory stream reads it in place
  SourceRef source = Load(file);
  ASSERT_TRUE(source);
  source->Seek(source->GetLength(kUnitFrames) / 2, kUnitFrames);
  Drain(*source);
  EXPECT_EQ(source->Verdict(), ChecksumVerdict::kNotChecked);
  source->SetStatus(1);
  source->Seek(0, kUnitFrames);
  EXPECT_EQ(source->Verdict(), ChecksumVerdict::kChecking);
  Drain(*source);
  EXPECT_EQ(source->Verdict(), straight);
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderChecksum, testing::ValuesIn(kChecksumCases),
                         [](const testing::TestParamInfo<ChecksumCase>& p) { return std::string(p.param.name); });

TEST(Md5, KnownAnswersWhateverThePieces) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
      Md5 md5;
      for (size_t at = 0; at < c.text.size(); at += piece) md5.Update(c.text.data() + at, std::min(piece, c.text.size() - at));
      std::string hex;
      char two[3];
      for (uint8_t b : md5.Final()) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
      }
      EXPECT_EQ(hex, c.hex) << "'" << c.text << "' in pieces of " << piece;
    }
  }
}

}  // namespace

namespace {

// The loader behind each decoder of the format table, and whether its sources keep the whole
// contract (tracker modules keep only the refusals, see the top of this file).
struct DecoderLoader {
  const char* decoder;  // as the format table's rows name it
  Loader load;
  bool wholeContract;
};
const DecoderLoader kDecoderLoaders[] = {
    {"built-in WAV reader", &Wav, true}, {"libFLAC", &Flac, true},      {"libsndfile", &Sndfile, true},
    {"libvorbisfile", &Ogg, true},       {"libopusfile", &Opus, true},  {"libwavpack", &WavPack, true},
    {"libmpg123", &Mp3, true},           {"FFmpeg", &Ffmpeg, true},     {"DUMB", &Module, false},
    {"libopenmpt", &OpenMpt, false},
};

}  // namespace

// kFormatFixtures holds a file per row of the format table (the allocation test checks it
// against the table): each of those decoders has cases here, and the loader named for it takes
// its file. A new kind without cases fails.
TEST(DecoderContractCoverage, EveryDecoderOfTheFormatTableHasCases) {
  for (const FormatFile& fixture : kFormatFixtures) {
    SCOPED_TRACE(fixture.decoder);
    const auto named = std::find_if(std::begin(kDecoderLoaders), std::end(kDecoderLoaders),
                                    [&](const DecoderLoader& d) { return std::string(d.decoder) == fixture.decoder; });
    ASSERT_NE(named, std::end(kDecoderLoaders)) << "no loader named for this decoder";
    if (named->wholeContract) {
      EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases), [&](const DecoderCase& c) { return c.load == named->load; }))
          << "no contract case";
    }
    EXPECT_TRUE(std::any_of(std::begin(kRejects), std::end(kRejects), [&](const RejectCase& c) { return c.load == named->load; }))
        << "no refusal case";
    const std::vector<uint8_t> file = MakeFormatFile(fixture.kind, 1);
    if (file.empty()) continue;  // the ffmpeg program cannot make it
    IMvStream* stream = OpenMemoryStream(file.data(), static_cast<int64_t>(file.size()));
    std::string why;
    const SourceRef source = named->load(stream, &why);
    EXPECT_TRUE(source) << why;
    if (!source) FreeStream(stream);
  }
}
