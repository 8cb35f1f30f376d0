// The preset list file: its exact bytes after appends, how it reads back (including the quirks
// of hand-edited files), the check-box label rule and the two button handlers.
#include "app/preset_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gui/gui_button.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_window.h"
#include "support/temp_dir.h"
#include "platform/gui/url_opener.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Ten(const PresetArray& p) { return {p.begin(), p.begin() + 10}; }

std::vector<std::string> Expect(std::vector<std::string> first) {
  first.resize(10, "Empty");
  return first;
}

// Runs the test body inside a fresh working directory, where mv_list.txt lives.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::string List() const { return dir_.File(kPresetListFile); }
  TempDir dir_;
  std::filesystem::path old_;
};

}  // namespace

TEST(PresetListFile, WorkedExampleBytes) {
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  EXPECT_EQ(AppendToList(path, "A"), "");
  EXPECT_EQ(ReadBytes(path), std::string("A\r\n\r\r\n"));
  PresetArray p{};
  LoadPresetList(p, path);
  EXPECT_EQ(Ten(p), Expect({"A"}));

  EXPECT_EQ(AppendToList(path, "B"), "");
  EXPECT_EQ(ReadBytes(path), std::string("A\r\n\r\rB\r\n\r\r\n"));
  LoadPresetList(p, path);
  EXPECT_EQ(Ten(p), Expect({"A", "B"}));
}

// Files as found on disk (written by hand or by other tools) and what their ten presets read.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> presets;  // the first entries; the rest are "Empty"
};

class PresetListRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PresetListRead, ReadsTheFirstTenLines) {
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  WriteBytes(path, GetParam().bytes);
  PresetArray p{};
  p[10] = "untouched";
  LoadPresetList(p, path);
  EXPECT_EQ(Ten(p), Expect(GetParam().presets));
  EXPECT_EQ(p[10], "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PresetListRead,
    ::testing::Values(
        ReadCase{"EmptyFile", "", {}},
        ReadCase{"LfOnly", "/a/x.wav\n/b/y.flac\n", {"/a/x.wav", "/b/y.flac"}},
        ReadCase{"CrsDroppedAnywhere", "\r/a/\rx.wav\r\r\n", {"/a/x.wav"}},
        ReadCase{"ZeroByteEndsALine", std::string("one\0two\nthree", 13), {"one", "two", "three"}},
        ReadCase{"BlankLinesReadEmpty", "a\r\n\r\n\r\nb\r\n", {"a", "Empty", "Empty", "b"}},
        ReadCase{"SpacesOnlyStay", "  \r\n \t \r\n", {"  ", " \t "}},
        ReadCase{"LastLineWithoutEnd", "a\r\nlast", {"a", "last"}},
        ReadCase{"OnlyTenLinesRead", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        ReadCase{"Utf8BytesKept", "/música/日本語 ü.flac\r\n", {"/música/日本語 ü.flac"}},
        ReadCase{"Latin1BytesKept", "/x/\xe9t\xe9.wav\r\n", {"/x/\xe9t\xe9.wav"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PresetListFile, NoFileKeepsThePresets) {
  TempDir dir;
  PresetArray p{};
  LoadPresetList(p, dir.File("mv_list.txt"));
  EXPECT_EQ(Ten(p), std::vector<std::string>(10, ""));  // empty labels, no "Empty"
  p[0] = "kept";
  LoadPresetList(p, dir.File("mv_list.txt"));
  EXPECT_EQ(p[0], "kept");
}

// Appends to a file as found (none when `before` is empty) and the bytes and presets that
// result. The window's own table (dispatch_test.cpp) covers the kinds of list a user has; these
// are the edges of the bytes.
struct AppendCase {
  const char* name;
  std::optional<std::string> before;
  std::vector<std::string> entries;
  std::string after;
  std::vector<std::string> presets;
};

class PresetListAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(PresetListAppend, BytesAndPresets) {
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  if (GetParam().before) WriteBytes(path, *GetParam().before);
  for (const std::string& e : GetParam().entries) EXPECT_EQ(AppendToList(path, e), "");
  EXPECT_EQ(ReadBytes(path), GetParam().after);
  PresetArray p{};
  LoadPresetList(p, path);
  EXPECT_EQ(Ten(p), Expect(GetParam().presets));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PresetListAppend,
    ::testing::Values(
        AppendCase{"ThreeMadeByTheProgram",
                   std::nullopt,
                   {"/m/one.wav", "/m/two.flac", "/m/three.ogg"},
                   "/m/one.wav\r\n\r\r/m/two.flac\r\n\r\r/m/three.ogg\r\n\r\r\n",
                   {"/m/one.wav", "/m/two.flac", "/m/three.ogg"}},
        AppendCase{"EmptyFile", "", {"a"}, "a\r\n\r\r\n", {"a"}},
        // A file of one byte without a line end keeps it as its first line.
        AppendCase{"OneByteFileIsKept", "Z", {"a"}, "Z\r\na\r\n\r\r\n", {"Z", "a"}},
        // A last line ending in a lone CR has no line end yet.
        AppendCase{"LastLineEndsInCr", "/h/a.wav\r", {"/n/c.wav"}, "/h/a.wav\r\r\n/n/c.wav\r\n\r\r\n",
                   {"/h/a.wav", "/n/c.wav"}},
        // After the first append the file ends as the program writes it: the next one joins.
        AppendCase{"TwoAppendsToAnLfFile", "/h/a.wav\n", {"/n/b.wav", "/n/c.wav"},
                   "/h/a.wav\n/n/b.wav\r\n\r\r/n/c.wav\r\n\r\r\n", {"/h/a.wav", "/n/b.wav", "/n/c.wav"}},
        AppendCase{"EmptyEntryReadsAsEmpty", std::nullopt, {"", "/m/x.wav"}, "\r\n\r\r/m/x.wav\r\n\r\r\n",
                   {"Empty", "/m/x.wav"}},
        AppendCase{"Utf8RoundTrip", std::nullopt, {"/tmp/Ωμέγα/трек №1.flac", "/x/😀.wav"},
                   "/tmp/Ωμέγα/трек №1.flac\r\n\r\r/x/😀.wav\r\n\r\r\n",
                   {"/tmp/Ωμέγα/трек №1.flac", "/x/😀.wav"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PresetListFile, EntriesPastTheTenthAreWrittenButNeverRead) {
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) {
    ten.push_back("/p/" + std::to_string(i) + ".wav");
    AppendToList(path, ten.back());
  }
  PresetArray p{};
  LoadPresetList(p, path);
  EXPECT_EQ(Ten(p), ten);
  const size_t size = ReadBytes(path).size();
  AppendToList(path, "/p/eleven.wav");
  AppendToList(path, "/p/twelve.wav");
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(bytes.size(), size + 2 * (13 + 5 - 1));  // each append: entry, 5 bytes, less the LF it overwrites
  EXPECT_EQ(bytes.substr(size - 3), "\r\r/p/eleven.wav\r\n\r\r/p/twelve.wav\r\n\r\r\n");
  LoadPresetList(p, path);
  EXPECT_EQ(Ten(p), ten);
}

TEST(PresetListFile, AFolderNamedLikeTheListIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  std::filesystem::create_directory(path);
  EXPECT_EQ(AppendToList(path, "/m/x.wav"), path + " is not a regular file");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_TRUE(std::filesystem::is_empty(path));
  PresetArray p{};
  p[0] = "kept";
  LoadPresetList(p, path);
  EXPECT_EQ(p[0], "kept");
}

TEST(PresetListFile, AFifoNamedLikeTheListNeitherBlocksNorIsWritten) {
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(AppendToList(path, "/m/x.wav"), path + " is not a regular file");
  PresetArray p{};
  LoadPresetList(p, path);
  EXPECT_EQ(p[0], "");
}

TEST(PresetListFile, AVeryLongLineIsCutNotHeldWhole) {
  TempDir dir;
  const std::string path = dir.File("mv_list.txt");
  WriteBytes(path, std::string(1 << 20, 'x') + "\nsecond\n");
  PresetArray p{};
  LoadPresetList(p, path);
  EXPECT_LE(p[0].size(), 64u * 1024);
  EXPECT_EQ(p[0], std::string(p[0].size(), 'x'));
  EXPECT_EQ(p[1], "second");
}

struct LabelCase {
  const char* entry;
  const char* label;
};

TEST(PresetLabel, LastComponentWithoutExtension) {
  const LabelCase cases[] = {
      {"/music/song.flac", "song"},
      {"song.wav", "song"},
      {"C:\\Music\\Artist\\track.wav", "track"},  // backslashes count as slashes
      {"/mixed\\sep/name.it", "name"},
      {"/folder.with.dots/plain", "plain"},        // a dot in a folder is no extension
      {"C:\\a.b\\noext", "noext"},
      {"/x/archive.tar.gz", "archive.tar"},        // only from the last dot
      {"/x/.hidden", ""},
      {"/x/trailing.", "trailing"},
      {"/x/", ""},
      {"noslash", "noslash"},
      {"Empty", "Empty"},
      {"", ""},
      {"/música/日本語.flac", "日本語"},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(PresetLabel(c.entry), c.label) << c.entry;
}

class PresetButtons : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    EnsureGui();
    win_ = GuiWindow::Create("presets", 0, 0, 400, 400);
    for (int i = 0; i < 10; ++i) {
      boxes_[i] = GuiButton::Create("", 10, 10 + 30 * i, 200, 24, win_.get(), GuiButton::Style::CheckBox);
    }
  }
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (Gadget* b : boxes_) out.push_back(b->Text());
    return out;
  }
  std::unique_ptr<GuiWindow> win_;
  std::array<Gadget*, 10> boxes_{};
};

TEST_F(PresetButtons, PlaceToListAppendsReloadsAndRelabels) {
  PresetArray p{};
  boxes_[1]->SetSelected(true);
  boxes_[2]->SetEnabled(false);
  PlaceToList(p, "/m/First Song.flac", boxes_);
  EXPECT_EQ(ReadBytes(List()), "/m/First Song.flac\r\n\r\r\n");
  EXPECT_EQ(Labels(), Expect({"First Song"}));
  PlaceToList(p, "C:\\old\\second.wav", boxes_);
  PlaceToList(p, "/m/dir.v2/third", boxes_);
  EXPECT_EQ(Labels(), Expect({"First Song", "second", "third"}));
  EXPECT_EQ(Ten(p), Expect({"/m/First Song.flac", "C:\\old\\second.wav", "/m/dir.v2/third"}));
  EXPECT_TRUE(boxes_[1]->Selected());
  EXPECT_FALSE(boxes_[2]->Enabled());
}

TEST_F(PresetButtons, PlaceToListBeforeAnyFileWritesNothing) {
  PresetArray p{};
  boxes_[0]->SetText("kept");
  EXPECT_EQ(PlaceToList(p, "", boxes_), "Place to list: no file has been opened yet");
  EXPECT_FALSE(std::filesystem::exists(List()));
  EXPECT_EQ(boxes_[0]->Text(), "kept");
  WriteBytes(List(), "/h/a.wav\n");
  EXPECT_NE(PlaceToList(p, "", boxes_), "");
  EXPECT_EQ(ReadBytes(List()), "/h/a.wav\n");
  EXPECT_EQ(PlaceToList(p, "/m/x.wav", boxes_), "");
}

TEST_F(PresetButtons, PlaceToListWithAFolderInTheWayLeavesTheLabels) {
  std::filesystem::create_directory(List());
  PresetArray p{};
  EXPECT_EQ(PlaceToList(p, "/m/x.wav", boxes_), "Cannot add to the list: mv_list.txt is not a regular file");
  EXPECT_EQ(Labels(), std::vector<std::string>(10, ""));
}

TEST_F(PresetButtons, PlaceToListThatFailsSaysWhyAndKeepsTheLabels) {
  WriteBytes(List(), "/h/a.wav\r\n\r\r\n");
  PresetArray p{};
  LoadPresetList(p);
  for (size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->SetText(PresetLabel(p[i]));
  EXPECT_EQ(PlaceToList(p, "/m/two\nlines.wav", boxes_),
            "Cannot add to the list: the file name contains a line end, which a list entry cannot hold");
  EXPECT_EQ(Labels(), Expect({"a"}));
  EXPECT_EQ(ReadBytes(List()), "/h/a.wav\r\n\r\r\n");
}

TEST_F(PresetButtons, EditTheListCreatesAMissingListAndOpensIt) {
  std::vector<std::string> opened;
  UrlOpener old = SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  const std::string url = "file://" + std::filesystem::current_path().string() + "/mv_list.txt";
  EditTheList();  // no list yet: made empty, then opened
  ASSERT_TRUE(std::filesystem::is_regular_file(List()));
  EXPECT_EQ(ReadBytes(List()), "");
  WriteBytes(List(), "a\r\n");
  EditTheList();  // an existing list is opened as it is
  EXPECT_EQ(ReadBytes(List()), "a\r\n");
  std::filesystem::remove(List());
  std::filesystem::create_directory(List());  // a folder in the way: nothing to open
  EditTheList();
  SetUrlOpener(std::move(old));
  EXPECT_EQ(opened, (std::vector<std::string>{url, url}));
}

namespace {

// Writes fail as a full disk does: the first write takes `take` bytes of what it is given, every
// later one fails with `code`.
int g_failCode = ENOSPC;
size_t g_failTake = 0;
int g_writes = 0;
ssize_t FailingWrite(int fd, const void* data, size_t bytes, off_t at) {
  if (g_writes++ == 0 && g_failTake > 0) return ::pwrite(fd, data, std::min(bytes, g_failTake), at);
  errno = g_failCode;
  return -1;
}

struct WriterCase {
  const char* name;
  std::string before;        // the list's bytes; empty: no list
  std::function<void(const std::string& dir, const std::string& list)> setUp;
  std::string entry;
  std::string why;           // "" when the entry is written
  std::string after;         // the list's bytes afterwards
  bool needsNonRoot = false;  // permissions do not stop root
  bool injected = false;      // writes go through FailingWrite
};

}  // namespace

// Whole or not at all: every failure leaves the list's bytes as they were, and says why.
TEST(PresetListWriter, FailuresLeaveTheListAsItWasAndSayWhy) {
  const std::string kept = "/h/a.wav\r\n\r\r\n";
  const std::vector<WriterCase> cases = {
      {"writable", kept, nullptr, "/m/b.wav", "", "/h/a.wav\r\n\r\r/m/b.wav\r\n\r\r\n"},
      {"a name with a line feed", kept, nullptr, "/m/b\n.wav",
       "the file name contains a line end, which a list entry cannot hold", kept},
      {"a name with a carriage return", kept, nullptr, "/m/b\r.wav",
       "the file name contains a line end, which a list entry cannot hold", kept},
      {"a read-only list", kept, [](const std::string&, const std::string& list) { chmod(list.c_str(), 0444); },
       "/m/b.wav", "Permission denied", kept, true},
      {"a read-only folder, no list", "",
       [](const std::string& dir, const std::string&) { chmod(dir.c_str(), 0555); }, "/m/b.wav",
       "Permission denied", "", true},
      {"a full disk, nothing written", kept,
       [](const std::string&, const std::string&) { g_failTake = 0, g_failCode = ENOSPC; }, "/m/b.wav",
       "No space left on device", kept, false, true},
      {"a full disk, part written", kept,
       [](const std::string&, const std::string&) { g_failTake = 5, g_failCode = ENOSPC; }, "/m/b.wav",
       "No space left on device", kept, false, true},
      {"an I/O error, part written, on a list without our ending", "/h/a.wav",
       [](const std::string&, const std::string&) { g_failTake = 3, g_failCode = EIO; }, "/m/b.wav",
       "Input/output error", "/h/a.wav", false, true},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && geteuid() == 0) continue;
    TempDir dir;
    const std::string list = dir.File("mv_list.txt");
    if (!c.before.empty()) WriteBytes(list, c.before);
    g_writes = 0;
    g_failTake = 0;
    if (c.setUp) c.setUp(dir.path().string(), list);
    if (c.injected) SetListWriteFunction(&FailingWrite);
    EXPECT_EQ(AppendToList(list, c.entry), c.why);
    SetListWriteFunction(nullptr);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(std::filesystem::exists(list), !c.after.empty());
    if (!c.after.empty()) {
      EXPECT_EQ(ReadBytes(list), c.after);
    }
  }
}

// A link named mv_list.txt is never written through, and a dangling one does not create its
// target.
TEST(PresetListWriter, RefusesASymlinkedList) {
  TempDir dir;
  const std::string target = dir.File("elsewhere.txt");
  const std::string list = dir.File("mv_list.txt");
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    std::filesystem::remove(list);
    std::filesystem::remove(target);
    if (!dangling) WriteBytes(target, "x\r\n");
    std::filesystem::create_symlink(target, list);
    EXPECT_EQ(AppendToList(list, "/m/b.wav"), list + " is a symbolic link");
    EXPECT_EQ(std::filesystem::exists(target), !dangling);
    if (!dangling) {
      EXPECT_EQ(ReadBytes(target), "x\r\n");
    }
  }
}

// A real full file system, when the test may mount a small tmpfs (root): the list keeps its
// bytes to the last.
TEST(PresetListWriter, AFullFileSystemLeavesTheListByteIdentical) {
  TempDir dir;
  const std::string mount = dir.File("small");
  std::filesystem::create_directory(mount);
  if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=8k tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no small tmpfs can be mounted here (the injected writer covers a full disk)";
  const std::string list = mount + "/mv_list.txt";
  const std::string kept = "/h/a.wav\r\n\r\r\n";
  WriteBytes(list, kept);
  // Fill the rest of the file system.
  {
    std::ofstream filler(mount + "/filler", std::ios::binary);
    const std::string block(1024, 'f');
    for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
  }
  const std::string why = AppendToList(list, "/m/" + std::string(6000, 'n') + ".wav");
  const std::string after = ReadBytes(list);
  std::system(("umount '" + mount + "'").c_str());
  EXPECT_EQ(why, "No space left on device");
  EXPECT_EQ(after, kept);
}
