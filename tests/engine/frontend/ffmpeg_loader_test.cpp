// The FFmpeg row in the loader registry: after every kind of our own, before the module rows;
// the content decides, so that an M4A never reaches a module reader and a module never reaches
// FFmpeg, whatever the names say; memory banks load like files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "platform/memory_bank.h"
#include "support/codecs/ffmpeg_fixture.h"
#include "support/module_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

const char* const kFfmpegLabel = "MPEG-4 audio, WMA, APE, TTA \".m4a,.wma,.ape,.tta\"";
const char* const kMp3Label = "MPEG audio \".mp3\"";
const char* const kModuleLabel = "Tracker modules \".mod,.xm,.it,.s3m\"";

int IndexOf(const std::string& name) {
  const auto& list = MvLoader::List();
  const auto it = std::find_if(list.begin(), list.end(), [&](const MvLoader& l) { return l.Name == name; });
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

std::vector<uint8_t> M4a(const char* encoder) {
  return EncodeWithFfmpeg(TestPattern16(22050, 2), 2, 44100, 16, encoder, ".m4a");
}

TEST(FfmpegLoader, RegisteredAfterOurKindsAndBeforeTheModules) {
  MvEngineInit();
  EXPECT_EQ(IndexOf(kFfmpegLabel), IndexOf(kMp3Label) + 1);
  EXPECT_EQ(IndexOf(kModuleLabel), IndexOf(kFfmpegLabel) + 1);
  const std::string filter = MusicFileFilter(0, 0);
  EXPECT_NE(filter.find(std::string(kFfmpegLabel) + ":m4a,"), std::string::npos) << filter;
}

TEST(FfmpegLoader, ContentDecidesBetweenFfmpegAndTheModuleRows) {
  MvEngineInit();
  if (!FfmpegHasEncoder("aac") || !FfmpegHasEncoder("alac")) GTEST_SKIP() << "the ffmpeg program lacks aac or alac";
  TempDir dir;
  ModuleSong song;
  ModuleSample s;
  s.data.assign(64, 20);
  song.samples = {s};
  song.events = {{0, 0, 0, 60, 1}};
  const struct {
    const char* name;
    std::vector<uint8_t> content;
    const char* row;
    const char* codec;  // what Stored() names first, "" for any
  } cases[] = {
      {"aac.mod", M4a("aac"), kFfmpegLabel, "AAC"},
      {"alac.xm", M4a("alac"), kFfmpegLabel, "ALAC"},
      {"song.m4a", MakeMod(song), kModuleLabel, ""},
      {"song.wma", MakeXm(song), kModuleLabel, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(dir.File(c.name), c.content));
    std::string why;
    TMusicPtr m = LoadMusic(dir.File(c.name), &why);
    ASSERT_TRUE(m) << why;
    EXPECT_EQ(m->FormatName, c.row);
    if (*c.codec) {
      EXPECT_EQ(std::string(m->DecoderName()), "FFmpeg");
      EXPECT_EQ(m->Stored().codec.rfind(c.codec, 0), 0u) << m->Stored().codec;
      EXPECT_NE(m->Stored().codec.find("MOV"), std::string::npos) << m->Stored().codec;
      EXPECT_EQ(m->GetLength(kUnitFrames), 22050);
    }
  }
  // From a memory bank as from a file.
  auto bank = std::make_shared<MemoryBank>(M4a("alac"));
  TMusicPtr fromBank = LoadMusic(bank);
  ASSERT_TRUE(fromBank);
  EXPECT_EQ(fromBank->FormatName, kFfmpegLabel);
  EXPECT_EQ(fromBank->GetLength(kUnitFrames), 22050);
}

// What FFmpeg's probe might claim but is no music is refused as content of no kind.
TEST(FfmpegLoader, TextListsAndPicturesAreNotRecognised) {
  MvEngineInit();
  TempDir dir;
  const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nsong.m4a\n#EXT-X-ENDLIST\n";
  const struct {
    const char* name;
    std::vector<uint8_t> content;
  } cases[] = {
      {"list.m4a", std::vector<uint8_t>(hls.begin(), hls.end())},
      {"notes.wma", std::vector<uint8_t>(3000, 'a')},
      {"video.m4a", MakeWithFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -an", ".mkv")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(dir.File(c.name), c.content));
    std::string why;
    EXPECT_FALSE(LoadMusic(dir.File(c.name), &why));
    EXPECT_EQ(why, MvLoader::NotRecognised());
  }
}

}  // namespace
