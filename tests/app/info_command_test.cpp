// mvplayer --info, driven through the same entry point as the program's main().
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/frontend/format_table.h"
#include "engine/frontend/mv_loader.h"
#include "app/run_command_line.h"
#include "support/codecs/flac_fixture.h"
#include "support/codecs/mp3_fixture.h"
#include "support/codecs/opus_fixture.h"
#include "support/codecs/sndfile_fixture.h"
#include "support/codecs/wavpack_fixture.h"
#include "support/module_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

TEST(InfoCommand, DescribesAWavFile) {
  TempDir dir;
  struct Case {
    const char* name;
    WavLayout spec;
    std::vector<uint8_t> pcm;
    const char* expected;
  };
  WavLayout surround;
  surround.formatTag = 0xFFFE;
  surround.channels = 6;
  surround.bits = 24;
  surround.sampleRate = 48000;
  surround.channelMask = 0x3F;
  WavLayout mono8;
  mono8.channels = 1;
  mono8.bits = 8;
  mono8.sampleRate = 8000;
  const Case cases[] = {
      {"cd.ogg", {}, Pcm16(TestPattern16(44100, 2)),
       "format:      WAV\n"
       "decoder:     built-in WAV reader\n"
       "codec:       PCM\n"
       "sample rate: 44100 Hz\n"
       "channels:    2\n"
       "bits:        16\n"
       "length:      44100 frames\n"
       "duration:    1000 ms\n"
       "seekable:    yes\n"
       "output:      44100 Hz, 2 channels, 16-bit\n"},
      {"surround.wav", surround, std::vector<uint8_t>(4800 * 18, 0),
       "format:      WAV\n"
       "decoder:     built-in WAV reader\n"
       "codec:       PCM\n"
       "sample rate: 48000 Hz\n"
       "channels:    6\n"
       "bits:        24\n"
       "length:      4800 frames\n"
       "duration:    100 ms\n"
       "seekable:    yes\n"
       "output:      48000 Hz, 2 channels, 32-bit float\n"},
      {"\xE5\xA3\xB0 effect.wav", mono8, std::vector<uint8_t>(1999, 128),
       "format:      WAV\n"
       "decoder:     built-in WAV reader\n"
       "codec:       PCM\n"
       "sample rate: 8000 Hz\n"
       "channels:    1\n"
       "bits:        8\n"
       "length:      1999 frames\n"
       "duration:    249 ms\n"
       "seekable:    yes\n"
       "output:      8000 Hz, 1 channel, 8-bit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, MakeWav(c.spec, c.pcm)));
    const Outcome r = Mvplayer({"--info", path});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
}

// Modules go to DUMB unless it refuses them; the decoder line says which library took the file.
TEST(InfoCommand, NamesTheDecoderThatTookAModule) {
  TempDir dir;
  const ModuleSong song = SimpleSong(2, 64, 1, 160);  // two seconds
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {MakeXm(song), "format:      Tracker modules \".mod,.xm,.it,.s3m\"\ndecoder:     DUMB\ncodec:       XM\n"},
      {Make669(song), "format:      More tracker modules\ndecoder:     libopenmpt\ncodec:       669\n"},
  };
  for (const auto& [bytes, head] : cases) {
    SCOPED_TRACE(head);
    const std::string path = dir.File("song.mod");
    ASSERT_TRUE(WriteFile(path, bytes));
    const Outcome r = Mvplayer({"--info", path});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // A module stores no samples of a depth: no bits line, and the output says what it renders.
    EXPECT_NE(r.out.find("sample rate: 44100 Hz\nchannels:    2\nlength:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("output:      44100 Hz, 2 channels, 16-bit\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("seekable:    yes\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// The file as it is, not as it is delivered: an 8-channel 16-bit FLAC is 8 channels of 16 bits
// (played as stereo float); the codec and the tags each have a line, the output one of its own.
TEST(InfoCommand, DescribesTheFileNotTheDecodersOutput) {
  TempDir dir;
  FlacEncoding flac;
  flac.channels = 8;
  flac.bits = 16;
  flac.frames = 4410;
  flac.tags = {"TITLE=Eight", "ARTIST=MV tests", "ALBUM=Channels", "TRACKNUMBER=3/12"};
  SndfileEncoding alaw;
  alaw.format = SF_FORMAT_WAV | SF_FORMAT_ALAW;
  alaw.channels = 1;
  alaw.sampleRate = 8000;
  alaw.frames = 800;
  WavPackEncoding hybrid;
  hybrid.frames = 4410;
  hybrid.hybrid = true;
  hybrid.bytesPerSample = 3;
  hybrid.tags = {{"Title", "Hybrid"}, {"Artist", "MV tests"}, {"Album", "Packs"}, {"Track", "7"}};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expected;
  } cases[] = {
      {"eight.flac", EncodeFlac(flac),
       "format:      FLAC\n"
       "decoder:     libFLAC\n"
       "codec:       FLAC\n"
       "sample rate: 44100 Hz\n"
       "channels:    8\n"
       "bits:        16\n"
       "length:      4410 frames\n"
       "duration:    100 ms\n"
       "seekable:    yes\n"
       "title:       Eight\n"
       "artist:      MV tests\n"
       "album:       Channels\n"
       "track:       3/12\n"
       "output:      44100 Hz, 2 channels, 32-bit float\n"},
      {"phone.wav", EncodeSndfile(alaw),
       "format:      WAV\n"
       "decoder:     libsndfile\n"
       "codec:       A-law\n"
       "sample rate: 8000 Hz\n"
       "channels:    1\n"
       "bits:        8\n"
       "length:      800 frames\n"
       "duration:    100 ms\n"
       "seekable:    yes\n"
       "output:      8000 Hz, 1 channel, 16-bit\n"},
      {"hybrid.wv", EncodeWavPack(hybrid).wv,
       "format:      WavPack\n"
       "decoder:     libwavpack\n"
       "codec:       WavPack hybrid\n"
       "sample rate: 44100 Hz\n"
       "channels:    2\n"
       "bits:        24\n"
       "length:      4410 frames\n"
       "duration:    100 ms\n"
       "seekable:    yes\n"
       "title:       Hybrid\n"
       "artist:      MV tests\n"
       "album:       Packs\n"
       "track:       7\n"
       "output:      44100 Hz, 2 channels, 32-bit float\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, c.bytes));
    const Outcome r = Mvplayer({"--info", path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
  }
}

// --info, --play and --render say why alike: the reason of the loader that recognised the
// content, or that none did.
TEST(InfoCommand, FilesThatCannotBeOpened) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o'}));
  ASSERT_TRUE(WriteFile(dir.File("empty.wav"), {}));
  std::vector<uint8_t> damaged = MakeWav({}, Pcm16(TestPattern16(10, 2)));
  damaged[22] = 0;  // 0 channels
  ASSERT_TRUE(WriteFile(dir.File("damaged.wav"), damaged));
  std::vector<uint8_t> mp3 = MakeWav({}, Pcm16(TestPattern16(10, 2)));
  mp3[20] = 0x55;  // the format tag of MPEG layer 3
  ASSERT_TRUE(WriteFile(dir.File("mp3.wav"), mp3));
  ASSERT_TRUE(WriteFile(dir.File("cut.flac"), {'f', 'L', 'a', 'C', 0, 0, 0, 34, 0x10}));
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("missing.wav"), "No such file or directory"},
      {dir.path().string(), "not a regular file"},
      {dir.File("notes.txt"), MvLoader::NotRecognised()},
      {dir.File("empty.wav"), MvLoader::NotRecognised()},
      {dir.File("damaged.wav"), "WAV: 0 channels"},
      {dir.File("mp3.wav"), "WAV: compressed format 0x0055 is not supported"},
      {dir.File("cut.flac"), "FLAC: damaged stream info"},
  };
  const std::string out = dir.File("out.wav");
  for (const auto& [path, reason] : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--info", path},
                                                 std::vector<std::string>{"--play", path},
                                                 std::vector<std::string>{"--render", out, path}}) {
      SCOPED_TRACE(args[0] + " " + path);
      const Outcome r = Mvplayer(args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      // --play and --render take a folder as the window queues it, from each file's first
      // bytes: of these only cut.flac looks like music, and it fails when it is loaded.
      const bool folder = path == dir.path().string() && args[0] != "--info";
      const std::string said = folder ? dir.File("cut.flac") + ": FLAC: damaged stream info" : path + ": " + reason;
      EXPECT_EQ(r.err, "mvplayer: cannot open " + said + "\n");
    }
  }
  struct stat st {};
  EXPECT_NE(stat(out.c_str(), &st), 0);  // nothing rendered
}

// Every kind names its container and its codec, the lossy ones too, and the tags their decoder
// read: an MP3's ID3v1, an Opus file's comments.
TEST(InfoCommand, NamesTheContainerAndTheCodecOfLossyKinds) {
  TempDir dir;
  Mp3Encoding mp3;
  mp3.frames = 11025;
  mp3.id3v1 = true;
  OpusEncoding opus;
  opus.links[0].frames = 4800;
  opus.links[0].tags = {"TITLE=Tide", "TRACKNUMBER=2", "TRACKTOTAL=5", "DISCNUMBER=1/2"};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"song.mp3", EncodeMp3(mp3), {"format:      MP3\ndecoder:     libmpg123\ncodec:       MPEG-1 Layer III\n",
                                   "title:       Test tone\n"}},
      {"song.opus", EncodeOpus(opus), {"format:      Ogg\ndecoder:     libopusfile\ncodec:       Opus\n",
                                      "title:       Tide\ntrack:       2/5\ndisc:        1/2\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, c.bytes));
    const Outcome r = Mvplayer({"--info", path});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  }
}

// --info --verify decodes the whole file and checks it against the MD5 it stores: 0 when it
// matches or none is stored, 1 when it does not match.
TEST(InfoCommand, VerifyChecksTheWholeDecodeAgainstTheStoredChecksum) {
  TempDir dir;
  FlacEncoding e;
  e.bits = 24;
  e.frames = 30011;
  const std::vector<uint8_t> intact = EncodeFlac(e);
  std::vector<uint8_t> edited = intact;
  edited[4 + 4 + 18 + 7] ^= 0x01;  // a bit of STREAMINFO's MD5
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
    const char* line;
  } cases[] = {
      {"intact.flac", intact, 0, "checksum:    verified: the decoded audio matches its MD5\n"},
      {"edited.flac", edited, 1, "checksum:    the decoded audio does not match its checksum\n"},
      {"plain.wav", MakeWav({}, Pcm16(TestPattern16(1000, 2))), 0, "checksum:    none stored (nothing to verify)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(WriteFile(path, c.bytes));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--info", "--verify", path},
                                                 std::vector<std::string>{"--info", path, "--verify"}}) {
      const Outcome r = Mvplayer(args);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
    // Without --verify nothing is decoded and nothing is said of a checksum.
    EXPECT_EQ(Mvplayer({"--info", path}).out.find("checksum:"), std::string::npos);
  }
}

TEST(CommandLine, UsageAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    bool usageOnStdout, usageOnStderr;
  };
  const Case cases[] = {
      {{}, 2, false, true},
      {{"--help"}, 0, true, false},
      {{"-h"}, 0, true, false},
      {{"--bogus"}, 2, false, false},  // one line naming the option, not the usage
      {{"--info"}, 2, false, true},
      {{"--info", "a", "b"}, 2, false, false},  // one line naming the extra argument
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " +" + std::to_string(c.args.size() - 1));
    const Outcome r = Mvplayer(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out.find("usage: mvplayer --info FILE") != std::string::npos, c.usageOnStdout);
    EXPECT_EQ(r.err.find("usage: mvplayer --info FILE") != std::string::npos, c.usageOnStderr);
  }
  const Outcome v = Mvplayer({"--version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out.rfind("mvplayer ", 0), 0u);
}

// --help names every kind of the format table, in its order, with its decoder and extensions.
TEST(CommandLine, HelpListsTheFileTypesInProbeOrder) {
  const Outcome r = Mvplayer({"--help"});
  ASSERT_EQ(r.code, 0);
  std::vector<size_t> rows;  // where each kind's line starts, in table order
  for (const MvFormatKind& kind : MvFormatTable()) {
    const size_t row = r.out.find(std::string("\n  ") + kind.name + " (" + kind.decoder + "):\n",
                                  rows.empty() ? 0 : rows.back() + 1);
    ASSERT_NE(row, std::string::npos) << kind.name << "\n" << r.out;
    rows.push_back(row);
  }
  rows.push_back(r.out.size());
  for (size_t i = 0; i < MvFormatTable().size(); ++i) {
    SCOPED_TRACE(MvFormatTable()[i].name);
    std::string listed = r.out.substr(rows[i], rows[i + 1] - rows[i]);
    std::replace(listed.begin(), listed.end(), '\n', ' ');
    listed += " ";
    std::string ext;
    for (char c : MvFormatExtensions(i) + ",") {
      if (c != ',') {
        ext += c;
        continue;
      }
      EXPECT_NE(listed.find(" " + ext + " "), std::string::npos) << ext;
      ext.clear();
    }
  }
}

}  // namespace
