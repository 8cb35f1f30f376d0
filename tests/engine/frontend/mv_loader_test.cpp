// The loader registry: filter string, registration order, how content is offered to loaders,
// and the ways a load fails.
#include "engine/frontend/mv_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/blob_registry.h"
#include "engine/frontend/engine_init.h"
#include "platform/memory_bank.h"
#include "engine/decoders/mv_stream.h"
#include "engine/frontend/t_music_kinds.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

const char kFlac[] = "Free lossless audio codec \".flac\"";
const char kWav[] = "Waveform audio \".wav\"";
const char kSndfile[] = "AIFF, Wave64 and CAF \".aif,.aiff,.aifc,.w64,.caf\"";
const char kOgg[] = "OggVorbis \".ogg\"";
const char kOpus[] = "Ogg Opus \".opus\"";
const char kMp3[] = "MPEG audio \".mp3\"";
const char kFfmpeg[] = "MPEG-4 audio, WMA, APE, TTA \".m4a,.wma,.ape,.tta\"";
const char kWavPack[] = "WavPack \".wv\"";
const char kMods[] = "Tracker modules \".mod,.xm,.it,.s3m\"";
const char kMoreMods[] = "More tracker modules";

// What each fake loader saw when it was offered a stream.
struct Offer {
  std::string loader;
  std::string origin;  // "file PATH", "blob NAME" or "bank"
  int64_t pos;
  int32_t kind;
  std::string head;  // first four bytes
};
std::vector<Offer> g_offers;

std::string Describe(const MusicOrigin& origin) {
  if (const std::string* path = origin.FilePath()) return "file " + *path;
  if (const std::string* name = origin.BlobName()) return "blob " + *name;
  return origin.MemoryBank() ? "bank" : "?";
}

// A source over a stream it owns, so that the registry's ownership rules can be checked.
class FakeSource final : public IMvMusic {
 public:
  explicit FakeSource(IMvStream* s) : stream_(s) {
    channels = 2;
    bits = 16;
    sampleRate = 8000;
    status = 1;
  }
  int32_t FillBuffer(uint8_t*, int32_t) override { return 0; }
  int64_t Seek(int64_t, int32_t) override { return 0; }

 private:
  ~FakeSource() override = default;
  MvStreamPtr stream_;
};

MvRef<IMvMusic> LoadFake(IMvStream* s, std::string*) { return MvRef<IMvMusic>(new FakeSource(s)); }

class TMusicFake final : public TMusic {
 public:
  static LoadAnswer Accepting(MvStreamPtr s, const MusicOrigin& origin) {
    Record("accepting", *s, origin);
    return TMusicOf<&LoadFake>::Loader(std::move(s), origin);
  }
  static LoadAnswer Rejecting(MvStreamPtr s, const MusicOrigin& origin) {
    Record("rejecting", *s, origin);
    return LoadAnswer::NotMine(std::move(s));
  }
  // Recognise the content and refuse it with a reason of their own.
  static LoadAnswer RefusingFirst(MvStreamPtr s, const MusicOrigin& origin) {
    Record("refusing first", *s, origin);
    return LoadAnswer::Refused(std::move(s), "FIRST: damaged");
  }
  static LoadAnswer RefusingSecond(MvStreamPtr s, const MusicOrigin& origin) {
    Record("refusing second", *s, origin);
    return LoadAnswer::Refused(std::move(s), "SECOND: damaged");
  }
  // Accepts only content that starts with "FAKE".
  static LoadAnswer Picky(MvStreamPtr s, const MusicOrigin& origin) {
    Record("picky", *s, origin);
    s->Seek(0);
    if (s->ReadString(4) == "FAKE") return TMusicOf<&LoadFake>::Loader(std::move(s), origin);
    return LoadAnswer::NotMine(std::move(s));
  }
  // A faulty loader: neither takes the stream nor hands it back (it is freed here).
  static LoadAnswer Dropping(MvStreamPtr s, const MusicOrigin& origin) {
    Record("dropping", *s, origin);
    return LoadAnswer::NotMine(nullptr);
  }

 private:
  static void Record(const char* name, IMvStream& s, const MusicOrigin& origin) {
    Offer o{name, Describe(origin), s.Pos(), s.kind, ""};
    o.head = s.ReadString(4);  // moves the stream: the registry must rewind it for the next one
    s.SeekFrom(7, 1);
    g_offers.push_back(o);
  }
};

// Runs each test against a registry of its own; the engine's registrations come back after.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    MvEngineInit();
    saved_.swap(MvLoader::List());
    g_offers.clear();
  }
  void TearDown() override { saved_.swap(MvLoader::List()); }
  std::vector<std::string> Offered() const {
    std::vector<std::string> names;
    for (const Offer& o : g_offers) names.push_back(o.loader);
    return names;
  }
  std::vector<MvLoader> saved_;
};

struct FilterCase {
  int allSupported, allFiles;
  const char* expected;
};

TEST_F(RegistryTest, FilterStringOfTheFourFormats) {
  MvLoader::Create(nullptr, kFlac, "flac");
  MvLoader::Create(nullptr, kWav, "wav");
  MvLoader::Create(nullptr, kOgg, "ogg");
  MvLoader::Create(nullptr, kMods, "mod,xm,it,s3m");
  const std::string groups = std::string(kFlac) + ":flac;" + kWav + ":wav;" + kOgg + ":ogg;" + kMods + ":mod,xm,it,s3m";
  const std::string all = "All supported:,flac,wav,ogg,mod,xm,it,s3m";
  const std::pair<FilterCase, std::string> cases[] = {
      {{0, 0, ""}, groups},
      {{0, 1, ""}, groups + ";All Files:*"},
      {{1, 0, ""}, all + ";" + groups},
      {{1, 1, ""}, all + ";" + groups + ";All Files:*"},
      {{7, -1, ""}, all + ";" + groups + ";All Files:*"},  // any non-zero flag
  };
  for (const auto& [c, expected] : cases) {
    SCOPED_TRACE(testing::Message() << c.allSupported << "," << c.allFiles);
    EXPECT_EQ(MvLoader::GetExtensions(c.allSupported, c.allFiles), expected);
    EXPECT_EQ(MusicFileFilter(c.allSupported, c.allFiles), expected);
  }
}

TEST_F(RegistryTest, FilterStringWithoutLoaders) {
  const FilterCase cases[] = {
      {0, 0, ""},
      {1, 0, "All supported:"},
      {0, 1, "All Files:*"},
      {1, 1, "All supported:;All Files:*"},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(MusicFileFilter(c.allSupported, c.allFiles), c.expected);
}

TEST_F(RegistryTest, FilterStringLowerCasesExtensionsButNotNames) {
  MvLoader::Create(nullptr, "Broadcast WAVE", "WAV,Bwf");
  EXPECT_EQ(MusicFileFilter(1, 0), "All supported:,wav,bwf;Broadcast WAVE:wav,bwf");
}

// Every loader gets the stream rewound to 0 and the origin, in registration order; a record
// without a function is skipped; the first that accepts wins and the rest are not asked.
TEST_F(RegistryTest, LoadersAreAskedInOrderUntilOneAccepts) {
  MvLoader::Create(&TMusicFake::Rejecting, "r", "r");
  MvLoader::Create(nullptr, "none", "n");
  MvLoader::Create(&TMusicFake::Picky, "p", "p");
  MvLoader::Create(&TMusicFake::Accepting, "a", "a");
  MvLoader::Create(&TMusicFake::Rejecting, "late", "l");
  TempDir dir;
  const std::string path = dir.File("x.bin");
  ASSERT_TRUE(WriteFile(path, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}));
  TMusicPtr m = LoadMusic(path);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->FormatName, "a");
  EXPECT_EQ(Offered(), (std::vector<std::string>{"rejecting", "picky", "accepting"}));
  for (const Offer& o : g_offers) {
    EXPECT_EQ(o.pos, 0);
    EXPECT_EQ(o.origin, "file " + path);
    EXPECT_EQ(o.kind, kStreamFile);
    EXPECT_EQ(o.head, "ABCD");
  }
  EXPECT_EQ(m->Music->GetRefCount(), 1);
  EXPECT_NE(m->Stream, nullptr);
}

TEST_F(RegistryTest, NothingAcceptsMeansNull) {
  MvLoader::Create(&TMusicFake::Rejecting, "r", "r");
  MvLoader::Create(&TMusicFake::Picky, "p", "p");
  std::vector<uint8_t> bytes = {'N', 'O', 'P', 'E'};
  BlobRegistry::Register("registry-nope", bytes.data(), bytes.size());
  EXPECT_EQ(LoadMusic(MusicOrigin::Embedded("registry-nope")), nullptr);  // the stream is freed (leak-checked)
  EXPECT_EQ(Offered(), (std::vector<std::string>{"rejecting", "picky"}));
}

// The reason is the first recognising loader's, whatever later loaders say; with none, the
// registry's own. A load that succeeds leaves it alone.
TEST_F(RegistryTest, RefusalReasonIsTheFirstRecognisingLoaders) {
  struct Case {
    const char* name;
    std::vector<MvLoaderFunc> loaders;
    const char* why;  // null: the load succeeds
  };
  const std::string notRecognised = MvLoader::NotRecognised();
  const Case cases[] = {
      {"none recognises", {&TMusicFake::Rejecting, &TMusicFake::Picky}, notRecognised.c_str()},
      {"one recognises", {&TMusicFake::Rejecting, &TMusicFake::RefusingSecond, &TMusicFake::Rejecting},
       "SECOND: damaged"},
      {"first of two", {&TMusicFake::RefusingFirst, &TMusicFake::Rejecting, &TMusicFake::RefusingSecond},
       "FIRST: damaged"},
      {"a later loader accepts", {&TMusicFake::RefusingFirst, &TMusicFake::Accepting}, nullptr},
      {"no loaders", {}, notRecognised.c_str()},
      // A loader that loses the stream ends the offers; the reason found so far stands.
      {"a loader drops the stream", {&TMusicFake::Dropping, &TMusicFake::Accepting}, notRecognised.c_str()},
      {"dropped after a refusal", {&TMusicFake::RefusingFirst, &TMusicFake::Dropping, &TMusicFake::Accepting},
       "FIRST: damaged"},
  };
  std::vector<uint8_t> bytes = {'N', 'O', 'P', 'E'};
  BlobRegistry::Register("registry-reasons", bytes.data(), bytes.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MvLoader::List().clear();
    for (MvLoaderFunc f : c.loaders) MvLoader::Create(f, "x", "x");
    std::string why = "untouched";
    const TMusicPtr m = LoadMusic(MusicOrigin::Embedded("registry-reasons"), &why);
    EXPECT_EQ(m != nullptr, c.why == nullptr);
    EXPECT_EQ(why, c.why ? c.why : "untouched");
    const auto bank = std::make_shared<MemoryBank>(bytes);
    std::string bankWhy = "untouched";
    EXPECT_EQ(LoadMusic(bank, &bankWhy) != nullptr, c.why == nullptr);
    EXPECT_EQ(bankWhy, c.why ? c.why : "untouched");
  }
}

// Failures before any loader is asked: no stream, so no offers, and the reason says so.
TEST_F(RegistryTest, OriginsThatOpenNothing) {
  MvLoader::Create(&TMusicFake::Accepting, "a", "a");
  TempDir dir;
  const MusicOrigin cases[] = {
      MusicOrigin::File(""),
      MusicOrigin::File(dir.File("missing.wav")),
      MusicOrigin::File(dir.path().string()),  // a folder
      MusicOrigin::Embedded("not-registered"),
      MusicOrigin::Embedded(""),
      MusicOrigin::Bank(nullptr),
  };
  for (const MusicOrigin& origin : cases) {
    SCOPED_TRACE(Describe(origin));
    std::string why;
    EXPECT_EQ(LoadMusic(origin, &why), nullptr);
    EXPECT_EQ(why, "cannot be opened");
  }
  EXPECT_EQ(LoadMusic(dir.File("missing.wav")), nullptr);
  EXPECT_EQ(LoadMusic(MemoryBankPtr()), nullptr);
  EXPECT_TRUE(g_offers.empty());
}

// A blob is named as such; a path is only ever a path, whatever it contains, so a file whose
// name looks like a blob's plays its own bytes.
TEST_F(RegistryTest, EmbeddedBlobsAndPathsThatLookLikeThem) {
  MvLoader::Create(&TMusicFake::Picky, "p", "p");
  static const uint8_t kBlob[] = {'F', 'A', 'K', 'E', 1, 2, 3};
  BlobRegistry::Register("tone", kBlob, sizeof kBlob);
  TempDir dir;
  const std::string lookalike = dir.File("incbin::tone");
  ASSERT_TRUE(WriteFile(lookalike, {'F', 'A', 'K', 'E', 'f', 'i', 'l', 'e'}));
  struct Case {
    MusicOrigin origin;
    bool loads;
    int32_t kind;
  };
  const Case cases[] = {
      {MusicOrigin::Embedded("tone"), true, kStreamMemory},
      {MusicOrigin::Embedded("Tone"), false, 0},  // names are exact
      {MusicOrigin::File(lookalike), true, kStreamFile},
      {MusicOrigin::File("incbin::tone"), false, 0},  // no such file here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.origin));
    g_offers.clear();
    TMusicPtr m = LoadMusic(c.origin);
    EXPECT_EQ(m != nullptr, c.loads);
    if (!c.loads) continue;
    ASSERT_EQ(g_offers.size(), 1u);
    EXPECT_EQ(g_offers[0].origin, Describe(c.origin));
    EXPECT_EQ(g_offers[0].kind, c.kind);
    EXPECT_EQ(m->Bank, nullptr);
  }
  EXPECT_EQ(LoadMusic(std::string("incbin::tone")), nullptr);
}

// A bank: loaders see a bank origin; the music keeps the bank, and so does the stream,
// because a channel may play the source after the music object is gone.
TEST_F(RegistryTest, MemoryBanks) {
  MvLoader::Create(&TMusicFake::Rejecting, "r", "r");
  MvLoader::Create(&TMusicFake::Picky, "p", "p");
  auto bank = std::make_shared<MemoryBank>(std::vector<uint8_t>{'F', 'A', 'K', 'E', 9, 9});
  std::weak_ptr<MemoryBank> watch = bank;
  TMusicPtr m = LoadMusic(bank);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Bank, bank);
  ASSERT_EQ(g_offers.size(), 2u);
  for (const Offer& o : g_offers) {
    EXPECT_EQ(o.origin, "bank");
    EXPECT_EQ(o.kind, kStreamMemory);
    EXPECT_EQ(o.pos, 0);
  }
  MvRef<IMvMusic> source = m->Music;  // as a playing channel would
  m.reset();
  bank.reset();
  EXPECT_FALSE(watch.expired());
  source.reset();
  EXPECT_TRUE(watch.expired());

  // A bank that nobody accepts is not kept.
  auto other = std::make_shared<MemoryBank>(std::vector<uint8_t>{'n', 'o'});
  std::weak_ptr<MemoryBank> watchOther = other;
  EXPECT_EQ(LoadMusic(other), nullptr);
  other.reset();
  EXPECT_TRUE(watchOther.expired());
  // An empty bank is offered like any other and refused.
  EXPECT_EQ(LoadMusic(std::make_shared<MemoryBank>(0)), nullptr);
}

// --- The engine's own registrations ------------------------------------------------------------

TEST(EngineRegistry, FormatsAreRegisteredOnceInTheFixedOrder) {
  MvEngineInit();
  MvEngineInit();
  MvDecodingInit();  // a second initialisation registers nothing
  const std::vector<std::string> order = {kFlac, kWav, kSndfile, kOgg, kOpus, kWavPack, kMp3, kFfmpeg, kMods, kMoreMods};
  std::vector<std::string> names;
  for (const MvLoader& l : MvLoader::List()) names.push_back(l.Name);
  // Whatever formats exist appear once each, in the fixed order; WAV is always there.
  size_t next = 0;
  for (const std::string& n : names) {
    auto it = std::find(order.begin() + static_cast<long>(next), order.end(), n);
    ASSERT_NE(it, order.end()) << "unexpected or out of order: " << n;
    next = static_cast<size_t>(it - order.begin()) + 1;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), kWav), names.end());
  for (const MvLoader& l : MvLoader::List()) {
    if (l.Name == kWav) {
      EXPECT_EQ(l.Ext, "wav");
      EXPECT_EQ(l.Func, &TMusicWav::Loader);
    }
  }
  EXPECT_NE(MusicFileFilter(1, 1).find(std::string(kWav) + ":wav"), std::string::npos);
}

TEST(EngineRegistry, ContentNotTheNameChoosesTheLoader) {
  MvEngineInit();
  TempDir dir;
  const std::vector<uint8_t> wav = MakeWav({}, Pcm16(TestPattern16(10, 2)));
  for (const char* name : {"song.ogg", "song.flac", "song", "\xE6\xAD\x8C.wav", "NOTES.TXT"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFile(dir.File(name), wav));
    TMusicPtr m = LoadMusic(dir.File(name));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->FormatName, kWav);
    EXPECT_EQ(m->GetLength(kUnitFrames), 10);
  }
  ASSERT_TRUE(WriteFile(dir.File("fake.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}));
  EXPECT_EQ(LoadMusic(dir.File("fake.wav")), nullptr);
}

TEST(EngineRegistry, WavFromBlobAndBank) {
  MvEngineInit();
  static const std::vector<uint8_t> kWavBlob = MakeWav({}, Pcm16(TestPattern16(5, 2)));
  BlobRegistry::Register("beep.wav", kWavBlob.data(), kWavBlob.size());
  TMusicPtr fromBlob = LoadMusic(MusicOrigin::Embedded("beep.wav"));
  ASSERT_TRUE(fromBlob);
  EXPECT_EQ(fromBlob->GetLength(kUnitFrames), 5);
  auto bank = std::make_shared<MemoryBank>(kWavBlob);
  TMusicPtr fromBank = LoadMusic(bank);
  ASSERT_TRUE(fromBank);
  EXPECT_EQ(fromBank->FormatName, kWav);
  EXPECT_EQ(fromBank->Bank, bank);
  std::vector<uint8_t> out(64);
  EXPECT_EQ(fromBank->FillBuffer(out.data(), 64), 20);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 20, kWavBlob.begin() + 44));
}

}  // namespace
