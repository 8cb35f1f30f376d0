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

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/debug_log.h"
#include "engine/decoders/downmix.h"
#include "engine/decoders/dumb_player.h"
#include "engine/decoders/flac_player.h"
#include "engine/decoders/mv_stream.h"
#include "engine/decoders/ogg_player.h"
#include "engine/decoders/openmpt_player.h"
#include "engine/decoders/wav_player.h"
#include "source_drain.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/vorbis_fixture.h"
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

// A file and everything a source loaded from it must deliver.
struct Fixture {
  std::vector<uint8_t> file;
  std::vector<uint8_t> expected;  // the whole decode in the delivered format
  int32_t sampleRate = 0, channels = 0, bits = 0;
  int32_t frameBytes = 0;
  int64_t blockFrames = 0;  // the decoder's unit of work: seeks go around its edges
};

struct DecoderCase {
  const char* name;
  Loader load;
  std::function<Fixture()> make;
  // A straight decode of (possibly damaged) bytes with the format's own library, in the
  // delivered format; null where the format has none to compare with.
  std::vector<uint8_t> (*reference)(const std::vector<uint8_t>&) = nullptr;
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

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

// Mono and stereo as ov_read's 16-bit samples; more than two channels scaled by 1/32767 and
// downmixed to stereo float in Vorbis channel order.
std::vector<uint8_t> OggExpected(const VorbisReference& ref) {
  if (ref.channels <= 2) return AsBytes(ref.samples);
  std::vector<float> f(ref.samples.size());
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(ref.samples[i]) * (1.0f / 32767.0f);
  return AsFloatBytes(f, ref.channels, &Downmix::ForVorbisOrder);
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

// More than one link: a chained file, of which only the first link is played.
Fixture OggFixture(std::vector<VorbisEncoding> links) {
  Fixture f;
  int serial = 100;
  for (VorbisEncoding& link : links) {
    link.serial = serial++;
    const std::vector<uint8_t> bytes = EncodeVorbis(link);
    f.file.insert(f.file.end(), bytes.begin(), bytes.end());
  }
  const VorbisReference ref = DecodeVorbisReference(f.file);
  EXPECT_TRUE(ref.ok && ref.pcmTotal == links[0].frames) << "the fixture's reference decode is incomplete";
  f.expected = OggExpected(ref);
  f.sampleRate = static_cast<int32_t>(links[0].sampleRate);
  f.channels = std::min(links[0].channels, 2);
  f.bits = links[0].channels > 2 ? 32 : 16;
  f.frameBytes = f.channels * f.bits / 8;
  f.blockFrames = 1024;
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
    {"ogg_chained_stereo_then_mono", &Ogg,
     [] { return OggFixture({VorbisLink(2, 44100, 30011, 1), VorbisLink(1, 22050, 20000, 2)}); }, &OggReferenceOf},
    {"ogg_chained_mono_then_stereo", &Ogg,
     [] { return OggFixture({VorbisLink(1, 44100, 12345, 3), VorbisLink(2, 44100, 20000, 4)}); }, &OggReferenceOf},
};

// Made once per case and kept for the whole run.
const Fixture& FixtureOf(const DecoderCase& c) {
  static std::map<std::string, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[c.name];
  if (!slot) slot = std::make_unique<Fixture>(c.make());
  return *slot;
}

enum class Kind { Memory, File };

// A source loaded from a stream of the given kind, ready to play; the file lives as long as it.
class Opened {
 public:
  Opened(const DecoderCase& c, const std::vector<uint8_t>& bytes, Kind kind) {
    if (kind == Kind::Memory) {
      stream_ = OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()));
    } else {
      const std::string path = dir_.File("fixture.bin");
      EXPECT_TRUE(WriteFile(path, bytes));
      stream_ = OpenFileStream(path);
    }
    source_ = c.load(stream_, &why_);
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
  TempDir dir_;
  std::string why_;
  IMvStream* stream_ = nullptr;
  SourceRef source_;
};

class DecoderContract : public testing::TestWithParam<std::tuple<DecoderCase, Kind>> {
 protected:
  void SetUp() override {
    fx_ = &FixtureOf(Case());
    ASSERT_FALSE(fx_->file.empty()) << "the encoder refused the settings";
    ASSERT_FALSE(fx_->expected.empty());
    source_ = std::make_unique<Opened>(Case(), fx_->file, std::get<1>(GetParam()));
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
  EXPECT_EQ(FirstDifference(DrainAll(), fx_->expected), -1);
}

// Loop mode on: two and a half passes in odd requests are the decode repeated, with no gap.
TEST_P(DecoderContract, LoopsSeamlessly) {
  Source().SetLoopMode(1);
  const int64_t want = Length() * 5 / 2 + 7;
  const std::vector<uint8_t> looped = DrainAll(want);
  ASSERT_EQ(static_cast<int64_t>(looped.size()), want);
  EXPECT_EQ(FirstDifference(looped, Cyclic(fx_->expected, want)), -1);
  EXPECT_EQ(Source().GetStatus(), 1);
  EXPECT_EQ(Source().GetPosition(kUnitBytes), want % Length());

  // Loop mode off again: the current pass plays to its end and the source ends.
  Source().SetLoopMode(0);
  const std::vector<uint8_t> rest = DrainAll();
  EXPECT_EQ(FirstDifference(rest, Slice(fx_->expected, want % Length(), Length())), -1);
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
    EXPECT_EQ(FirstDifference(got, Slice(fx_->expected, n * fb, want)), -1);
    // (A WAV source that delivered its last byte is rewound at once.)
    if (n * fb + want < Length()) {
      EXPECT_EQ(Source().GetPosition(kUnitBytes), n * fb + want);
    }
  }
  // A byte inside a frame seeks to that frame; the rest of the decode follows exactly and ends.
  const int64_t n = total / 3 + 5;
  Source().Seek(n * fb + fb - 1, kUnitBytes);
  EXPECT_EQ(Source().GetPosition(kUnitFrames), n);
  EXPECT_EQ(FirstDifference(DrainAll(), Slice(fx_->expected, n * fb, Length())), -1);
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
                         [](const auto& info) { return std::string(info.param.name); });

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
const char* const kOpenMptRejected = "OpenMpt rejected:";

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
    {"ogg_flac_in_ogg", &Ogg, &OggFlacFile, kOggRejected, "Ogg: neither Vorbis nor FLAC inside"},
    {"module_empty", &Module, [] { return std::vector<uint8_t>(); }, kDumbRejected, ""},
    {"module_wav", &Module, &WavFile, kDumbRejected, ""},
    {"module_flac", &Module, &FlacFile, kDumbRejected, ""},
    {"module_ogg", &Module, &OggFile, kDumbRejected, ""},
    {"module_noise", &Module, &Noise, kDumbRejected, ""},
    {"openmpt_empty", &OpenMpt, [] { return std::vector<uint8_t>(); }, kOpenMptRejected, ""},
    {"openmpt_wav", &OpenMpt, &WavFile, kOpenMptRejected, ""},
    {"openmpt_noise", &OpenMpt, &Noise, kOpenMptRejected, ""},
    {"openmpt_669_without_orders", &OpenMpt, &Composer669WithoutOrders, kOpenMptRejected, "module: no orders to play"},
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
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RefusedInput, NoStreamIsRefused) {
  for (Loader load : {&Wav, &Flac, &Ogg, &Module, &OpenMpt}) EXPECT_FALSE(load(nullptr, nullptr));
}

}  // namespace
