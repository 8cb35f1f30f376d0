// Byte streams: the rules both kinds share, and where the file and memory streams differ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/decoders/cfile.h"
#include "engine/decoders/cmem.h"
#include "engine/core/debug_log.h"
#include "engine/decoders/mv_stream.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

// Lets unique_ptr release streams through FreeStream, which the FileStream tests show accepts
// null.
struct StreamDeleter {
  void operator()(IMvStream* s) const { FreeStream(s); }
};
using StreamPtr = std::unique_ptr<IMvStream, StreamDeleter>;

enum class Kind { File, Memory };

std::string KindName(const testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::File ? "File" : "Memory";
}

// Values 1, 2, 3…, so the byte at offset i reads as i + 1 (wrapping past 255). Seeking to 10 and
// calling ReadByte gives 11.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}

// Opens the same bytes as either kind of stream. The bytes (and the file) live in the fixture.
class StreamTest : public testing::TestWithParam<Kind> {
 protected:
  // Keeps the bytes in the fixture because the memory stream reads the caller's block in place.
  // Each file gets a new numbered name in the fixture's temporary folder.
  StreamPtr Open(std::vector<uint8_t> bytes) {
    bytes_ = std::move(bytes);
    if (GetParam() == Kind::Memory) return StreamPtr(OpenMemoryStream(bytes_.data(), static_cast<int64_t>(bytes_.size())));
    const std::string path = dir_.File("stream-" + std::to_string(files_++));
    EXPECT_TRUE(WriteFile(path, bytes_));
    return StreamPtr(OpenFileStream(path));
  }
  bool memory() const { return GetParam() == Kind::Memory; }

  TempDir dir_;
  std::vector<uint8_t> bytes_;
  int files_ = 0;
};

TEST_P(StreamTest, KindAndSize) {
  StreamPtr s = Open(Bytes(37));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, memory() ? kStreamMemory : kStreamFile);
  EXPECT_EQ(s->Size(), 37);
  EXPECT_EQ(s->Pos(), 0);
  EXPECT_EQ(s->Eof(), 0);
}

// A sequence of reads on a 10-byte stream: results, end state and Pos after each.
TEST_P(StreamTest, ReadsComeUpShortAtTheEndAndThenGiveNothing) {
  StreamPtr s = Open(Bytes(10));
  // `pos` is -1 for steps where the end state is raised, because Pos reports -1 then.
  struct Step {
    int32_t ask, got, eof;
    int64_t pos;
  };
  // On 10 bytes: 4 leaves Pos at 4, 4 more leaves it at 8, then a request for 4 gets 2 and raises
  // the end state, after which requests of 4 and of 0 both get 0.
  const Step steps[] = {{4, 4, 0, 4}, {4, 4, 0, 8}, {4, 2, 1, -1}, {4, 0, 1, -1}, {0, 0, 1, -1}};
  uint8_t buf[8];
  int64_t at = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << "asking " << st.ask << " at " << at);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(s->Read(buf, st.ask), st.got);
    EXPECT_EQ(s->Eof() != 0, st.eof != 0);
    EXPECT_EQ(s->Pos(), st.pos);
    // `at` counts the bytes delivered so far, so each step is checked against the source bytes at
    // that offset.
    for (int i = 0; i < st.got; ++i) EXPECT_EQ(buf[i], bytes_[static_cast<size_t>(at + i)]);
    at += st.got;
  }
}

// The one difference in the end state: the memory stream raises it as soon as a read consumes
// the last byte, the file stream only when a read comes up short.
TEST_P(StreamTest, ExactReadToTheEnd) {
  StreamPtr s = Open(Bytes(8));
  uint8_t buf[8];
  EXPECT_EQ(s->Read(buf, 8), 8);
  EXPECT_EQ(s->Eof() != 0, memory());
  EXPECT_EQ(s->Pos(), memory() ? -1 : 8);
  // After either kind of first read ends, a 1-byte read gets 0 and both kinds report the end
  // state.
  EXPECT_EQ(s->Read(buf, 1), 0);
  EXPECT_NE(s->Eof(), 0);
}

TEST_P(StreamTest, SeekingClearsTheEndStateAndAnswersTheOffset) {
  StreamPtr s = Open(Bytes(100));
  uint8_t buf[128];
  // Asking 128 of a 100-byte stream gets 100 and raises the end state, which the Seek below must
  // clear.
  EXPECT_EQ(s->Read(buf, 128), 100);
  ASSERT_NE(s->Eof(), 0);
  EXPECT_EQ(s->Seek(10), 10);
  EXPECT_EQ(s->Eof(), 0);
  EXPECT_EQ(s->Pos(), 10);
  EXPECT_EQ(s->ReadByte(), 11);

  // Seek to the end of a 100-byte stream: position 100, end state clear until the next read.
  EXPECT_EQ(s->SeekFrom(0, 2), 100);
  EXPECT_EQ(s->Eof(), 0);
  EXPECT_EQ(s->Pos(), 100);
  EXPECT_EQ(s->Read(buf, 1), 0);
  EXPECT_NE(s->Eof(), 0);

  // Origin 0 counts from the start, 1 from the current position and 2 from the end. So 20, then
  // 20+5=25, then 25-5=20, then 100-1=99, where ReadByte gives the value 100.
  EXPECT_EQ(s->SeekFrom(20, 0), 20);
  EXPECT_EQ(s->SeekFrom(5, 1), 25);
  EXPECT_EQ(s->SeekFrom(-5, 1), 20);
  EXPECT_EQ(s->SeekFrom(-1, 2), 99);
  EXPECT_EQ(s->ReadByte(), 100);
}

TEST_P(StreamTest, TypedReadsAreLittleEndian) {
  // The byte offsets add up as 1+2+2+4+8 = 17 after ReadLong, then float 4 and double 8 reach 29,
  // and two 4-byte strings reach 37.
  const std::vector<uint8_t> raw = {
      0xAB,                                            // ReadByte
      0x34, 0x12,                                      // ReadShort 0x1234
      0x34, 0x12,                                      // ReadShortSwapped 0x3412
      0xFE, 0xFF, 0xFF, 0xFF,                          // ReadInt -2
      0x78, 0x56, 0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE,  // ReadLong: first four of eight
      0x00, 0x00, 0xC0, 0x3F,                          // ReadFloat 1.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0,  // ReadDouble -2.5
      'f',  'L',  'a',  'C',                           // ReadString(4)
      'd',  0,    't',  'a',                           // ReadString(4) stops at the zero byte
      0xFF, 0xFF,                                      // ReadShort zero-extends
      0x7F};
  StreamPtr s = Open(raw);
  EXPECT_EQ(s->ReadByte(), 0xAB);
  EXPECT_EQ(s->ReadShort(), 0x1234);
  EXPECT_EQ(s->ReadShortSwapped(), 0x3412);
  EXPECT_EQ(s->ReadInt(), -2);
  EXPECT_EQ(s->ReadLong(), 0x12345678);
  EXPECT_EQ(s->Pos(), 17);  // ReadLong consumed 8 bytes
  EXPECT_EQ(s->ReadFloat(), 1.5f);
  EXPECT_EQ(s->ReadDouble(), -2.5);
  EXPECT_EQ(s->ReadString(4), "fLaC");
  EXPECT_EQ(s->ReadString(4), "d");
  EXPECT_EQ(s->Pos(), 37);  // all four bytes consumed
  // Stored in an int32_t so that 0xFFFF and a sign-extended -1 stay distinguishable.
  const int32_t wide = s->ReadShort();
  EXPECT_EQ(wide, 0xFFFF);
  EXPECT_EQ(s->ReadByte(), 0x7F);
}

TEST_P(StreamTest, TypedReadPastTheEndReadsMissingBytesAsZero) {
  StreamPtr s = Open({0x01, 0x02});
  // Only two bytes exist: the two missing high bytes count as zero, the end state is raised, and a
  // later string read gets nothing.
  EXPECT_EQ(s->ReadInt(), 0x0201);
  EXPECT_NE(s->Eof(), 0);
  EXPECT_EQ(s->ReadString(4), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, StreamTest, testing::Values(Kind::File, Kind::Memory), KindName);

// --- Memory stream only ---------------------------------------------------------------------

TEST(MemoryStream, SeekTargetsAreClampedToTheBlock) {
  std::vector<uint8_t> b = Bytes(50);
  StreamPtr s(OpenMemoryStream(b.data(), 50));
  struct Case {
    int64_t offset;
    int32_t origin;
    int64_t answer;
    int32_t eof;
    int64_t pos;
  };
  // Every case starts from position 20 (set by the loop), so relative offsets count from 20. -100
  // from 20 clamps to 0; 5 past the end clamps to 50 with the end raised; a seek to exactly 50
  // answers 50 without the end state, while 60 clamps to 50 and raises it.
  const Case cases[] = {
      {-10, 0, 0, 0, 0},   {60, 0, 50, 1, -1}, {50, 0, 50, 0, 50}, {10, 0, 10, 0, 10},
      {-100, 1, 0, 0, 0},  {5, 2, 50, 1, -1},  {-50, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SeekFrom(" << c.offset << ", " << c.origin << ")");
    s->Seek(20);
    EXPECT_EQ(s->SeekFrom(c.offset, c.origin), c.answer);
    EXPECT_EQ(s->Eof(), c.eof);
    EXPECT_EQ(s->Pos(), c.pos);
  }
}

TEST(MemoryStream, SeekAtOrPastTheSizeSetsTheEndFlagWithoutADiagnostic) {
  std::vector<uint8_t> b = Bytes(16);
  StreamPtr s(OpenMemoryStream(b.data(), 16));
  // Verbose logging is on only inside this capture. Seeks to 16 and to 1000 both answer 16 and
  // print nothing, while the in-range Seek(3) and SeekFrom(0, 2) each print one line.
  Mv_SetVerbose(1);
  testing::internal::CaptureStdout();
  const int64_t atEnd = s->Seek(16);
  const int64_t beyond = s->Seek(1000);
  const std::string quiet = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  const int64_t inside = s->Seek(3);
  s->SeekFrom(0, 2);
  const std::string logged = testing::internal::GetCapturedStdout();
  Mv_SetVerbose(0);
  EXPECT_EQ(atEnd, 16);
  EXPECT_EQ(beyond, 16);
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(inside, 3);
  EXPECT_EQ(logged, "MvAudio: CMEM SEEK\nMvAudio: CMEM SEEK\n");
}

TEST(MemoryStream, EmptyBlockStartsAtTheEnd) {
  // A null block of size 0 starts in the end state, with Pos at -1 and reads getting nothing.
  StreamPtr s(OpenMemoryStream(nullptr, 0));
  EXPECT_NE(s->Eof(), 0);
  EXPECT_EQ(s->Pos(), -1);
  uint8_t buf[4];
  EXPECT_EQ(s->Read(buf, 4), 0);
}

TEST(MemoryStream, ReadsTheCallersBlockInPlaceAndHoldsItsOwner) {
  auto block = std::make_shared<std::vector<uint8_t>>(Bytes(32));
  std::weak_ptr<std::vector<uint8_t>> watch = block;
  // The third argument is a shared owner the stream holds until FreeStream, so dropping the
  // caller's pointer at the next lines does not free the bytes being read.
  auto* s = static_cast<cmem*>(OpenMemoryStream(block->data(), 32, block));
  EXPECT_EQ(s->data(), block->data());
  block.reset();
  ASSERT_FALSE(watch.expired());  // the stream keeps it alive
  EXPECT_EQ(s->ReadByte(), 1);
  FreeStream(s);
  EXPECT_TRUE(watch.expired());
}

// --- File stream only -----------------------------------------------------------------------

TEST(FileStream, OpensOnlyRegularFilesThatExist) {
  TempDir dir;
  // Each of these is refused: an empty path, a missing file and a folder.
  EXPECT_EQ(OpenFileStream(""), nullptr);
  EXPECT_EQ(OpenFileStream(dir.File("missing.wav")), nullptr);
  EXPECT_EQ(OpenFileStream(dir.path().string()), nullptr);  // a folder
  FreeStream(nullptr);  // harmless
}

TEST(FileStream, PathIsHandedToTheFileSystemAsItsBytes) {
  TempDir dir;
  // These names contain non-ASCII byte sequences; each must open under exactly those bytes, and
  // Size shows the right file was read.
  for (const char* name : {"\xE9\x9F\xB3\xE6\xA5\xBD.wav", "\xCE\xA9mega \xD1\x84.wav", "caf\xC3\xA9.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    ASSERT_TRUE(WriteFile(path, Bytes(5)));
    StreamPtr s(OpenFileStream(path));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Size(), 5);
  }
}

TEST(FileStream, ExposesTheCStreamUntilClosed) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("a"), Bytes(3)));
  // After Close, file() is null, Pos answers -1 and reads get 0, yet the object still has to go
  // through FreeStream.
  auto* s = static_cast<cfile*>(OpenFileStream(dir.File("a")));
  ASSERT_NE(s->file(), nullptr);
  s->Close();
  EXPECT_EQ(s->file(), nullptr);
  EXPECT_EQ(s->Pos(), -1);
  uint8_t b;
  EXPECT_EQ(s->Read(&b, 1), 0);
  FreeStream(s);
}

// Sizes and offsets beyond 4 GiB (a sparse file, so nothing is written).
TEST(FileStream, SizesAndOffsetsAre64Bit) {
  TempDir dir;
  const std::string path = dir.File("big");
  // 5 GiB plus 3 bytes, beyond any 32-bit size; ftruncate extends the empty file sparsely to that
  // size.
  const int64_t size = (int64_t{5} << 30) + 3;
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(ftruncate(fileno(f), size), 0);
    std::fclose(f);
  }
  StreamPtr s(OpenFileStream(path));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Size(), size);
  EXPECT_EQ(s->Seek(size - 2), size - 2);
  EXPECT_EQ(s->Pos(), size - 2);
  uint8_t buf[4];
  // Two bytes remain after size - 2, so a request for 4 gets 2.
  EXPECT_EQ(s->Read(buf, 4), 2);
}

}  // namespace
