// Each file kind's loader answers its own content accepted, its own content damaged refused
// with a reason, and other content not mine; every answer but an acceptance hands the stream
// back, unread-from by anyone else and still open.
#include "engine/frontend/load_answer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/format_table.h"
#include "engine/frontend/music_origin.h"
#include "engine/frontend/t_music.h"
#include "support/codecs/ffmpeg_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/vorbis_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/module_writer.h"
#include "support/wav_writer.h"

namespace {

const char* KindName(LoadAnswer::Kind k) {
  switch (k) {
    case LoadAnswer::Kind::kNotMine: return "not mine";
    case LoadAnswer::Kind::kRefused: return "refused";
    case LoadAnswer::Kind::kAccepted: return "accepted";
  }
  return "?";
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(std::min(bytes.size(), keep));
  return bytes;
}

// The row of the format table whose loader `decoder` names.
const MvFormatKind* Row(const std::string& decoder) {
  for (const MvFormatKind& kind : MvFormatTable())
    if (decoder == kind.decoder) return &kind;
  return nullptr;
}

struct Case {
  const char* decoder;  // the row, by its decoder's name
  const char* what;
  std::function<std::vector<uint8_t>()> make;
  LoadAnswer::Kind answer;
  const char* reasonStart;  // a refusal's reason begins with it
};

ModuleSong Song() { return SimpleSong(2, 64, 1, 160); }

std::vector<Case> Cases() {
  using K = LoadAnswer::Kind;
  FlacEncoding flac;
  flac.frames = 8000;
  SndfileEncoding aiff;
  aiff.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  aiff.frames = 4000;
  VorbisEncoding vorbis;
  vorbis.frames = 8000;
  WavPackEncoding wv;
  wv.frames = 8000;
  Mp3Encoding mp3;
  mp3.frames = 8000;
  const auto wav = [] { return MakeWav({}, Pcm16(TestPattern16(100, 2))); };
  const auto m4a = [] { return EncodeWithFfmpeg(TestPattern16(8000, 2), 2, 44100, 16, "alac", ".m4a"); };
  const auto noOrders = [] {
    std::vector<uint8_t> b = Make669(Song());
    std::fill(b.begin() + 113, b.begin() + 113 + 128, 0xFF);  // the order list: ends only
    return b;
  };
  return {
      {"built-in WAV reader", "a WAV", wav, K::kAccepted, ""},
      {"built-in WAV reader", "a WAV without its data chunk", [=] { return Cut(wav(), 40); }, K::kRefused, "WAV: "},
      {"libFLAC", "a FLAC", [=] { return EncodeFlac(flac); }, K::kAccepted, ""},
      {"libFLAC", "a FLAC cut in its first frame", [=] { return Cut(EncodeFlac(flac), 300); }, K::kRefused, "FLAC: "},
      {"libsndfile", "an AIFF", [=] { return EncodeSndfile(aiff); }, K::kAccepted, ""},
      {"libsndfile", "an AIFF cut in its header", [=] { return Cut(EncodeSndfile(aiff), 40); }, K::kRefused, "AIFF: "},
      {"libvorbisfile", "an Ogg Vorbis", [=] { return EncodeVorbis(vorbis); }, K::kAccepted, ""},
      {"libvorbisfile", "an Ogg Vorbis cut in its headers", [=] { return Cut(EncodeVorbis(vorbis), 300); }, K::kRefused,
       "Ogg Vorbis: "},
      {"libopusfile", "an Ogg Opus", [] { return EncodeOpus({}); }, K::kAccepted, ""},
      {"libopusfile", "an Ogg Opus cut in its headers", [] { return Cut(EncodeOpus({}), 300); }, K::kRefused, "Opus: "},
      {"libwavpack", "a WavPack", [=] { return EncodeWavPack(wv).wv; }, K::kAccepted, ""},
      {"libwavpack", "a WavPack cut in its first block", [=] { return Cut(EncodeWavPack(wv).wv, 300); }, K::kRefused,
       "WavPack: "},
      {"libmpg123", "an MP3", [=] { return EncodeMp3(mp3); }, K::kAccepted, ""},
      {"FFmpeg", "an ALAC M4A", m4a, K::kAccepted, ""},
      {"FFmpeg", "an M4A cut in its header", [=] { return Cut(m4a(), 300); }, K::kRefused, "FFmpeg: "},
      {"DUMB", "an XM", [] { return MakeXm(Song()); }, K::kAccepted, ""},
      {"DUMB", "an XM cut in its patterns", [] { return Cut(MakeXm(Song()), 300); }, K::kRefused, "module: "},
      {"libopenmpt", "a 669", [] { return Make669(Song()); }, K::kAccepted, ""},
      {"libopenmpt", "a 669 without orders", noOrders, K::kRefused, "module: no orders to play"},
  };
}

// Each case to its row's loader, from memory: the answer, its reason, and where the stream went.
TEST(LoadAnswerTable, EachKindAcceptsRefusesOrLeaves) {
  MvEngineInit();
  const bool alac = FfmpegHasEncoder("alac");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.decoder) + ": " + c.what);
    if (std::string(c.decoder) == "FFmpeg" && !alac) continue;  // the ffmpeg program lacks the encoder
    const MvFormatKind* row = Row(c.decoder);
    ASSERT_NE(row, nullptr);
    const std::vector<uint8_t> bytes = c.make();
    ASSERT_FALSE(bytes.empty());
    MvStreamPtr stream(OpenMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size())));
    IMvStream* const given = stream.get();
    LoadAnswer answer = row->load(std::move(stream), MusicOrigin::Embedded("case"));
    EXPECT_STREQ(KindName(answer.What()), KindName(c.answer)) << answer.Reason();
    if (c.answer == LoadAnswer::Kind::kAccepted) {
      EXPECT_EQ(answer.Reason(), "");
      EXPECT_EQ(answer.TakeStream(), nullptr);
      const TMusicPtr music = answer.TakeMusic();
      ASSERT_NE(music, nullptr);
      EXPECT_EQ(music->Stream, given);  // now the source's
      EXPECT_GT(music->GetLength(kUnitFrames), 0);
    } else {
      EXPECT_EQ(answer.Reason().rfind(c.reasonStart, 0), 0u) << answer.Reason();
      EXPECT_EQ(answer.Reason().find('\n'), std::string::npos);
      EXPECT_EQ(answer.TakeMusic(), nullptr);
      const MvStreamPtr back = answer.TakeStream();
      EXPECT_EQ(back.get(), given);  // handed back, open
      if (back) {
        EXPECT_EQ(back->Seek(0), 0);
      }
    }
  }
}

// Every row has its accepted case here, so that a new kind cannot be left out; and no row
// claims what is no audio at all, handing the stream back untouched in ownership.
TEST(LoadAnswerTable, EveryKindHasItsCasesAndLeavesOtherContent) {
  MvEngineInit();
  const std::vector<Case> cases = Cases();
  const std::vector<uint8_t> text(3000, 'x');
  for (const MvFormatKind& kind : MvFormatTable()) {
    SCOPED_TRACE(kind.decoder);
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) {
      return c.answer == LoadAnswer::Kind::kAccepted && std::string(c.decoder) == kind.decoder;
    }));
    MvStreamPtr stream(OpenMemoryStream(text.data(), static_cast<int64_t>(text.size())));
    IMvStream* const given = stream.get();
    LoadAnswer answer = kind.load(std::move(stream), MusicOrigin::File("notes.txt"));
    EXPECT_EQ(answer.What(), LoadAnswer::Kind::kNotMine) << answer.Reason();
    EXPECT_EQ(answer.TakeStream().get(), given);
    EXPECT_EQ(kind.load(nullptr, MusicOrigin::File("")).What(), LoadAnswer::Kind::kNotMine);
  }
}

// The answer's own rules: a refusal always has a reason, an acceptance always a music.
TEST(LoadAnswer, ARefusalSaysWhyAndAnAcceptanceHoldsMusic) {
  const std::vector<uint8_t> bytes(8, 0);
  LoadAnswer quiet = LoadAnswer::Refused(MvStreamPtr(OpenMemoryStream(bytes.data(), 8)), "");
  EXPECT_EQ(quiet.What(), LoadAnswer::Kind::kRefused);
  EXPECT_EQ(quiet.Reason(), "refused");
  EXPECT_NE(quiet.TakeStream(), nullptr);
  EXPECT_EQ(quiet.TakeStream(), nullptr);  // taken once
  LoadAnswer empty = LoadAnswer::Accepted(nullptr);
  EXPECT_FALSE(empty.IsAccepted());
  EXPECT_EQ(empty.What(), LoadAnswer::Kind::kNotMine);
  EXPECT_EQ(empty.TakeMusic(), nullptr);
}

}  // namespace
