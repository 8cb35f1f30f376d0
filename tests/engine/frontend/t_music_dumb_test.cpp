/*
 * Checks the DUMB tracker loader through the engine's loader registry. Decoding init must register
 * it once, with its label and extensions. A bank holding an XM module must load into a TMusicDumb
 * that keeps the bank and holds the only reference to its player. Content it refuses must reach a
 * loader registered after it, with the stream rewound and the origin's bank passed on.
 * RecordingLoader and its two globals are shared state: each call fills them, and the third test
 * reads them after LoadMusic returns.
 */
#include "engine/frontend/t_music_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_bank.h"
#include "support/module_writer.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"

namespace {

// Registered after the tracker loader: sees what the tracker loader left behind.
std::vector<uint8_t> g_seen;
const MemoryBank* g_seenBank = nullptr;
// Records the origin's bank and copies the whole stream from its current read position into
// g_seen, then declines and hands the stream back so the registry moves on. The copy equals the
// input only if the stream arrives at its start.
LoadAnswer RecordingLoader(MvStreamPtr stream, const MusicOrigin& origin) {
  g_seenBank = origin.MemoryBank() ? origin.MemoryBank()->get() : nullptr;
  g_seen.assign(static_cast<size_t>(stream->Size()), 0);
  if (!g_seen.empty()) stream->Read(g_seen.data(), static_cast<int32_t>(g_seen.size()));
  return LoadAnswer::NotMine(std::move(stream));
}

TEST(TMusicDumb, RegistersItsLabelAndExtensions) {
  MvDecodingInit();
  const size_t before = MvLoader::List().size();
  MvDecodingInit();  // once only
  ASSERT_EQ(MvLoader::List().size(), before);
  int found = 0;
  for (const MvLoader& loader : MvLoader::List()) {
    if (loader.Func != &TMusicDumb::Loader) continue;
    ++found;
    EXPECT_EQ(loader.Name, "Tracker modules \".mod,.xm,.it,.s3m\"");
    EXPECT_EQ(loader.Ext, "mod,xm,it,s3m");
  }
  EXPECT_EQ(found, 1);
  EXPECT_NE(MusicFileFilter(0, 0).find("Tracker modules \".mod,.xm,.it,.s3m\":mod,xm,it,s3m"), std::string::npos);
}

TEST(TMusicDumb, LoadsAModuleFromABank) {
  MvDecodingInit();
  auto bank = std::make_shared<MemoryBank>(MakeXm(SimpleSong(2, 64, 1, 160)));
  TMusicPtr music = LoadMusic(bank);
  ASSERT_NE(music, nullptr);
  EXPECT_NE(dynamic_cast<TMusicDumb*>(music.get()), nullptr);
  EXPECT_EQ(music->Bank, bank);
  EXPECT_EQ(music->Music->GetRefCount(), 1);
  EXPECT_EQ(music->GetLength(5), 2);
  EXPECT_EQ(music->GetLength(2), 2000);
  EXPECT_EQ(music->GetFormat(), 5);  // stereo 16-bit
  EXPECT_EQ(music->GetStatus(), 0);
  music->SetStatus(1);
  std::vector<uint8_t> buffer(4410);
  // Stereo 16-bit frames are 4 bytes, so 4410 bytes hold 1102 whole frames, which is 4408 bytes;
  // the odd 2 bytes are left unfilled.
  EXPECT_EQ(music->FillBuffer(buffer.data(), 4410), 4408);
  EXPECT_EQ(music->Seek(1, 5), 0);
  EXPECT_EQ(music->GetPosition(5), 1);
}

TEST(TMusicDumb, LeavesWhatItRefusesToTheNextLoader) {
  MvDecodingInit();
  MvLoader::Create(&RecordingLoader, "Recorder", "rec");
  std::vector<uint8_t> notAModule(5000);
  // i * 7 + 3 wrapped to a byte gives a varied pattern, so a shifted or partial copy in g_seen
  // would not compare equal.
  for (size_t i = 0; i < notAModule.size(); ++i) notAModule[i] = static_cast<uint8_t>(i * 7 + 3);
  auto bank = std::make_shared<MemoryBank>(notAModule);
  // The recorder declines too, so LoadMusic yields null, but that call has already filled both
  // globals.
  EXPECT_EQ(LoadMusic(bank), nullptr);
  EXPECT_EQ(g_seenBank, bank.get());
  EXPECT_EQ(g_seen, notAModule);  // rewound and whole
}

}  // namespace
