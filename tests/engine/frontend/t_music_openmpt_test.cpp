// The libopenmpt loader type in the engine's registry: after the DUMB loader, so that DUMB keeps
// the modules it plays and libopenmpt gets what DUMB leaves.
#include "engine/frontend/t_music_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/frontend/engine_init.h"
#include "engine/frontend/mv_loader.h"
#include "platform/memory_bank.h"
#include "support/module_writer.h"

namespace {

// One parameterised case: a builder for the module bytes and the decoder name that the loaded
// music is expected to report.
struct Case {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  const char* decoder;
};

// Every case builds the same song, so only the container format or one patched byte differs
// between them.
ModuleSong Song() { return SimpleSong(2, 64, 1, 160); }

const Case kCases[] = {
    {"Xm", [] { return MakeXm(Song()); }, "DUMB"},
    {"It", [] { return MakeIt(Song()); }, "DUMB"},
    {"S3m", [] { return MakeS3m(Song()); }, "DUMB"},
    {"Mod", [] { return MakeMod(Song()); }, "DUMB"},
    {"OldMod", [] { return MakeOldMod(Song()); }, "DUMB"},
    {"Composer669", [] { return Make669(Song()); }, "libopenmpt"},
    {"XmTheValidatorRefuses", [] {  // a tempo of 256: DUMB would keep only its low byte
       auto b = MakeXm(Song());
       // The bytes 0 then 1 form 256 read low byte first; with that the case expects libopenmpt,
       // not DUMB, to end up with the module.
       b[78] = 0, b[79] = 1;
       return b;
     }, "libopenmpt"},
    {"ItTheValidatorRefuses", [] {  // a tempo of 0
       auto b = MakeIt(Song());
       // Zeroes one header byte, after which the case expects the load to fall through to
       // libopenmpt.
       b[0x33] = 0;
       return b;
     }, "libopenmpt"},
};

class ModuleLoaders : public ::testing::TestWithParam<Case> {};

TEST_P(ModuleLoaders, DumbKeepsWhatItPlaysAndLibopenmptTakesTheRest) {
  MvEngineInit();
  auto bank = std::make_shared<MemoryBank>(GetParam().make());
  TMusicPtr music = LoadMusic(bank);
  ASSERT_NE(music, nullptr);
  EXPECT_STREQ(music->DecoderName(), GetParam().decoder);
  // Both casts are checked, so a module either decoder could play must land in exactly the one its
  // case names.
  const bool dumb = std::string(GetParam().decoder) == "DUMB";
  EXPECT_EQ(dynamic_cast<TMusicDumb*>(music.get()) != nullptr, dumb);
  EXPECT_EQ(dynamic_cast<TMusicOpenMpt*>(music.get()) != nullptr, !dumb);
  EXPECT_EQ(music->FormatName, dumb ? "Tracker modules \".mod,.xm,.it,.s3m\"" : "More tracker modules");
  EXPECT_EQ(music->Bank, bank);
  EXPECT_EQ(music->Music->GetRefCount(), 1);
  EXPECT_EQ(music->GetFormat(), 5);  // stereo 16-bit
  // All cases share one song, so both decoders must report a length of 2 in kUnitOrder, and the
  // same fill and seek results hold whichever took the module.
  EXPECT_EQ(music->GetLength(kUnitOrder), 2);
  music->SetStatus(1);
  std::vector<uint8_t> buffer(4410);
  // 4410 bytes hold 1102 whole 4-byte stereo 16-bit frames, 4408 bytes; the remainder is not
  // filled.
  EXPECT_EQ(music->FillBuffer(buffer.data(), 4410), 4408);
  music->Seek(1, kUnitOrder);
  EXPECT_EQ(music->GetPosition(kUnitOrder), 1);
}

// The name generator makes each case's name the test suffix, so a failure reads as
// Modules/ModuleLoaders.Xm and the like.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleLoaders, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TMusicOpenMpt, RegistersOnceAfterTheDumbLoaderWithTheFormatsDumbDoesNotList) {
  MvEngineInit();
  MvDecodingInit();  // a second initialisation registers nothing
  std::vector<MvLoaderFunc> order;
  const MvLoader* record = nullptr;
  // Keeps the registry order of loader functions and a pointer to the libopenmpt entry, whose name
  // and extensions are read below.
  for (const MvLoader& l : MvLoader::List()) {
    order.push_back(l.Func);
    if (l.Func == &TMusicOpenMpt::Loader) record = &l;
  }
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::count(order.begin(), order.end(), &TMusicOpenMpt::Loader), 1);
  const auto dumb = std::find(order.begin(), order.end(), &TMusicDumb::Loader);
  ASSERT_NE(dumb, order.end());
  // The libopenmpt entry must come directly after the DUMB one, so DUMB is asked first for every
  // file.
  EXPECT_EQ(dumb + 1, std::find(order.begin(), order.end(), &TMusicOpenMpt::Loader));
  EXPECT_EQ(record->Name, "More tracker modules");
  // Commas at both ends let each extension match only whole, so ",it," cannot be found inside a
  // longer extension.
  const std::string ext = "," + record->Ext + ",";
  for (const char* listed : {",669,", ",mtm,", ",med,", ",okt,", ",ult,", ",far,", ",dbm,", ",mptm,"})
    EXPECT_NE(ext.find(listed), std::string::npos) << listed;
  // None of DUMB's own extensions may appear here, so each is listed only under the DUMB label.
  for (const char* dumbs : {",mod,", ",xm,", ",it,", ",s3m,"}) EXPECT_EQ(ext.find(dumbs), std::string::npos) << dumbs;
  // The filter pairs each label with its extensions by ':', and the leading ';' requires the
  // libopenmpt entry not to be the first one.
  EXPECT_NE(MusicFileFilter(1, 0).find(";More tracker modules:" + record->Ext), std::string::npos);
}

// Content that is no module leaves the registry's reason alone; a module libopenmpt took and
// refused gives it as "module: ...".
TEST(TMusicOpenMpt, KeepsWhyItRefused) {
  const MusicOrigin origin = MusicOrigin::File("x");
  const std::vector<uint8_t> text(3000, 'x');
  // 3000 bytes of 'x' are no module at all, so the loader must decline without giving a reason.
  LoadAnswer answer = TMusicOpenMpt::Loader(MvStreamPtr(OpenMemoryStream(text.data(), static_cast<int64_t>(text.size()))), origin);
  EXPECT_EQ(answer.What(), LoadAnswer::Kind::kNotMine);
  EXPECT_EQ(answer.Reason(), "");
  std::vector<uint8_t> noOrders = Make669(Song());
  std::fill(noOrders.begin() + 113, noOrders.begin() + 113 + 128, 0xFF);  // the order list: ends only
  answer = TMusicOpenMpt::Loader(MvStreamPtr(OpenMemoryStream(noOrders.data(), static_cast<int64_t>(noOrders.size()))), origin);
  EXPECT_EQ(answer.What(), LoadAnswer::Kind::kRefused);
  EXPECT_EQ(answer.Reason(), "module: no orders to play");
  // A refusal hands the stream back just as a decline does, so the caller still owns it.
  EXPECT_NE(answer.TakeStream(), nullptr);
  const std::vector<uint8_t> song = Make669(Song());
  answer = TMusicOpenMpt::Loader(MvStreamPtr(OpenMemoryStream(song.data(), static_cast<int64_t>(song.size()))), origin);
  EXPECT_EQ(answer.What(), LoadAnswer::Kind::kAccepted);
  EXPECT_NE(answer.TakeMusic(), nullptr);
}

}  // namespace
