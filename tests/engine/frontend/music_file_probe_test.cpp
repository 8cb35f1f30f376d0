// Telling music from other files by their first bytes: every kind of the format table is taken
// by its own row's probe (also behind an ID3v2 tag larger than the bytes first read), what no
// kind plays is refused with the loaders' own words, and nothing but a regular file is opened.
#include "engine/frontend/music_file_probe.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/decoders/header_probe.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/format_table.h"
#include "engine/frontend/mv_loader.h"
#include "support/codecs/format_files.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// A leading ID3v2.4 tag of `size` bytes after its header (a padding frame of zeros).
std::vector<uint8_t> Id3Tag(size_t size) {
  std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
  tag.resize(10 + size, 0);
  return tag;
}

// The rows whose probe takes the bytes of `file`, by decoder.
std::vector<std::string> RowsTaking(const std::vector<uint8_t>& file) {
  HeaderView head;
  const size_t n = std::min(file.size(), HeaderView::kHeadBytes);
  head.start = std::span<const uint8_t>(file.data(), n);
  head.afterTags = head.start;
  const int64_t tag = Id3v2TagBytes(head.start);
  if (tag > 0) head.afterTags = std::span<const uint8_t>(file).subspan(std::min<size_t>(static_cast<size_t>(tag), file.size()));
  head.fileBytes = static_cast<int64_t>(file.size());
  std::vector<std::string> rows;
  for (const MvFormatKind& kind : MvFormatTable())
    if (kind.probe && kind.probe(head)) rows.push_back(kind.decoder);
  return rows;
}

TEST(MusicFileProbe, EveryKindIsTakenByItsOwnRow) {
  MvDecodingInit();
  TempDir dir;
  for (const FormatFile& f : kFormatFixtures) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> bytes = MakeFormatFile(f.kind, 1);
    if (bytes.empty()) {
      ADD_FAILURE() << "no fixture made";  // the ffmpeg program is part of the build's packages
      continue;
    }
    const std::string path = dir.File(f.name);
    ASSERT_TRUE(WriteFile(path, bytes));
    std::string why = "untouched";
    EXPECT_TRUE(ProbeMusicFile(path, &why));
    EXPECT_EQ(why, "");
    const std::vector<std::string> rows = RowsTaking(bytes);
    EXPECT_NE(std::find(rows.begin(), rows.end(), f.decoder), rows.end()) << "its own row's probe refuses it";
  }
  // Behind an ID3v2 tag larger than the first bytes read: FLAC and MP3 are still told apart.
  for (FormatKind kind : {FormatKind::kFlac, FormatKind::kMp3}) {
    std::vector<uint8_t> bytes = Id3Tag(3 * HeaderView::kHeadBytes);
    const std::vector<uint8_t> music = MakeFormatFile(kind, 1);
    bytes.insert(bytes.end(), music.begin(), music.end());
    const std::string path = dir.File("tagged");
    ASSERT_TRUE(WriteFile(path, bytes));
    EXPECT_TRUE(ProbeMusicFile(path, nullptr));
    const std::vector<std::string> rows = RowsTaking(bytes);
    EXPECT_NE(std::find(rows.begin(), rows.end(), kind == FormatKind::kFlac ? "libFLAC" : "libmpg123"), rows.end());
  }
}

TEST(MusicFileProbe, WhatNoKindTakesIsRefusedWithTheLoadersWords) {
  MvDecodingInit();
  TempDir dir;
  std::vector<uint8_t> text(2000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("Some notes about the album.\n"[i % 28]);
  std::vector<uint8_t> image(4000, 0);
  std::memcpy(image.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);  // FFmpeg names it, as an image
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;  // written unless the name exists
    std::string why;
  } cases[] = {
      {"junk", std::vector<uint8_t>(300, 0x42), MvLoader::NotRecognised()},
      {"text", text, MvLoader::NotRecognised()},
      {"empty", {}, MvLoader::NotRecognised()},
      {"image", image, MvLoader::NotRecognised()},
      {"an ID3v2 tag alone", Id3Tag(100), ""},  // may be an MP3 (its loader says why not)
      {"fifo", {}, "not a regular file"},
      {"folder", {}, "a folder, not a regular file"},
      {"missing", {}, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    struct stat st {};
    if (std::string(c.name) != "missing" && ::stat(path.c_str(), &st) != 0) {
      ASSERT_TRUE(WriteFile(path, c.bytes));
    }
    std::string why;
    EXPECT_EQ(ProbeMusicFile(path, &why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
