// The installed player: `cmake --install` of this build into a temporary prefix puts the
// program and every file the desktop needs in place, the desktop's own tools accept them, and
// the manual page renders and covers every option and exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

const std::string kId = MV_APP_ID;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Width and height from a PNG's header, or {0, 0} when it is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
  const std::string b = ReadText(path);
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntryKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string line;
  bool inGroup = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
    } else if (inGroup && line.find('=') != std::string::npos) {
      keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return keys;
}

std::set<std::string> SplitList(const std::string& value) {
  std::set<std::string> items;
  std::stringstream s(value);
  std::string item;
  while (std::getline(s, item, ';'))
    if (!item.empty()) items.insert(item);
  return items;
}

}  // namespace

class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<TempDir>();
    install_ = RunChild({MV_CMAKE, "--install", MV_BUILD_DIR, "--prefix", prefix_->path().string()});
  }
  static void TearDownTestSuite() { prefix_.reset(); }
  void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.out << install_.err; }

  static std::string Path(const std::string& relative) { return prefix_->File(relative); }
  static std::string DesktopFile() { return Path("share/applications/" + kId + ".desktop"); }
  static std::string MetainfoFile() { return Path("share/metainfo/" + kId + ".metainfo.xml"); }
  static std::string ManPage() { return Path("share/man/man1/mvplayer.1.gz"); }  // gzipped, as Debian has it
  static std::string Program() { return Path("bin/mvplayer"); }

  static std::unique_ptr<TempDir> prefix_;
  static ChildResult install_;
};

std::unique_ptr<TempDir> Installed::prefix_;
ChildResult Installed::install_;

TEST_F(Installed, EveryFileIsInPlace) {
  struct stat st {};
  ASSERT_EQ(stat(Program().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH)) << "bin/mvplayer runs for everyone";
  const ChildResult version = RunChild({Program(), "--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out.rfind("mvplayer ", 0), 0u) << version.out;
  // The window is a program of its own under libexec: the installed mvplayer finds it. Without
  // a display the window program answers (its "no display" line), not mvplayer's "cannot start
  // the window".
  const std::string window = Path("libexec/mvplayer/mvplayer-window");
  ASSERT_EQ(stat(window.c_str(), &st), 0) << window;
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH)) << "the window program runs for everyone";
  const ChildResult launch =
      RunChild({Program()}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"});
  EXPECT_EQ(launch.exitCode, 1) << launch.err;
  EXPECT_EQ(launch.err.rfind("mvplayer: cannot open a window: no display", 0), 0u) << launch.err;

  const struct {
    std::string path;
    std::string startsWith;
  } texts[] = {
      {DesktopFile(), "[Desktop Entry]\n"},
      {MetainfoFile(), "<?xml"},
      {ManPage(), ".TH MVPLAYER 1 "},
      {Path("share/icons/hicolor/scalable/apps/" + kId + ".svg"), "<?xml"},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.path);
    const bool gzipped = t.path.size() > 3 && t.path.substr(t.path.size() - 3) == ".gz";
    const std::string text = gzipped ? RunChild({"/usr/bin/env", "gzip", "-dc", t.path}).out : ReadText(t.path);
    EXPECT_EQ(text.rfind(t.startsWith, 0), 0u);
  }
  // The package's documents: a machine-readable copyright file that names the licence, and a
  // gzipped changelog.
  const std::string copyright = ReadText(Path("share/doc/mvplayer/copyright"));
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("\nLicense: "), std::string::npos);
  const ChildResult changelog = RunChild({"/usr/bin/env", "gzip", "-dc", Path("share/doc/mvplayer/changelog.gz")});
  EXPECT_EQ(changelog.exitCode, 0);
  EXPECT_EQ(changelog.out.rfind("mvplayer (", 0), 0u) << changelog.out;
  EXPECT_NE(ReadText(texts[3].path).find("<svg"), std::string::npos);

  // Each size folder holds the picture of that size.
  for (uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    SCOPED_TRACE(folder);
    EXPECT_EQ(PngSize(Path("share/icons/hicolor/" + folder + "/apps/" + kId + ".png")), std::make_pair(size, size));
  }
}

TEST_F(Installed, DesktopEntryOpensEveryPlayableTypeWithTheProgram) {
  std::map<std::string, std::string> keys = DesktopEntryKeys(ReadText(DesktopFile()));
  const struct {
    const char* key;
    std::string value;
  } exact[] = {
      {"Type", "Application"},
      {"Exec", "mvplayer %F"},  // every file chosen, in one start
      {"Icon", kId},            // the installed icon's name
      {"Categories", "AudioVideo;Audio;Player;"},
      {"Terminal", "false"},
  };
  for (const auto& e : exact) EXPECT_EQ(keys[e.key], e.value) << e.key;

  const std::set<std::string> types = SplitList(keys["MimeType"]);
  for (const char* type : {"audio/x-wav", "audio/wav", "audio/vnd.wave",                   // WAV
                           "audio/flac", "audio/x-flac",                                    // FLAC
                           "audio/ogg", "audio/x-vorbis+ogg", "audio/vorbis",               // Ogg Vorbis
                           "audio/x-mod", "audio/x-xm", "audio/x-it", "audio/x-s3m",        // modules
                           "audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls",             // M3U, PLS
                           "application/xspf+xml", "application/x-cue"}) {                  // XSPF, cue
    EXPECT_EQ(types.count(type), 1u) << type;
  }
}

TEST_F(Installed, MetainfoNamesTheEntryThisVersionAndAScreenshot) {
  const std::string xml = ReadText(MetainfoFile());
  const std::string version = RunChild({Program(), "--version"}).out;  // "mvplayer X.Y.Z\n"
  ASSERT_GT(version.size(), 10u);
  for (const std::string& part : {"<id>" + kId + "</id>",
                                  "<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>",
                                  "<release version=\"" + version.substr(9, version.size() - 10) + "\"",
                                  std::string("<screenshot type=\"default\">")}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  }
}

TEST_F(Installed, TheDesktopsValidatorsAcceptTheFiles) {
  const std::vector<std::string> checks[] = {
      {"desktop-file-validate", DesktopFile()},
      {"appstreamcli", "validate", "--no-net", MetainfoFile()},
      // The tree as a whole: the metainfo file's entry, icon and binary are where it says.
      {"appstreamcli", "validate-tree", "--no-net", prefix_->path().string()},
  };
  for (const auto& c : checks) {
    const std::string tool = c[0];
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup-deps.sh installs it)";
    std::vector<std::string> argv = c;
    argv[0] = "/usr/bin/env";
    argv.insert(argv.begin() + 1, tool);
    const ChildResult r = RunChild(argv);
    EXPECT_EQ(r.exitCode, 0) << tool << " " << c.back() << "\n" << r.out << r.err;
  }
}

TEST_F(Installed, ManPageRendersAndCoversEveryOptionAndExitCode) {
  if (!OnPath("man")) GTEST_SKIP() << "man is not installed (scripts/setup-deps.sh installs it)";
  // Wide enough that no line wraps or hyphenates; plain ASCII; groff's warnings on stderr.
  const ChildResult r = RunChild({"/usr/bin/env", "man", "--warnings", "-l", ManPage()},
                                 {"MANPAGER=cat", "MANWIDTH=250", "LC_ALL=C"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "") << "groff warns";
  // Without bold and underline overstrikes.
  const std::string page = std::regex_replace(r.out, std::regex(".\b"), "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT"})
    EXPECT_NE(page.find(std::string("\n") + section + "\n"), std::string::npos) << section;

  // Every option the program's usage names has an entry of its own under OPTIONS.
  const ChildResult usage = RunChild({Program(), "--help"});
  ASSERT_EQ(usage.exitCode, 0);
  const std::regex option("(^|[ \\[|])(--?[a-z][a-z-]*)");
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(usage.out.begin(), usage.out.end(), option); it != std::sregex_iterator(); ++it)
    options.insert((*it)[2]);
  ASSERT_GT(options.count("--play"), 0u) << usage.out;
  const size_t optionsAt = page.find("\nOPTIONS\n");
  ASSERT_NE(optionsAt, std::string::npos);
  const std::string optionsSection = page.substr(optionsAt, page.find("\nEXIT STATUS\n") - optionsAt);
  for (const std::string& o : options)
    EXPECT_TRUE(std::regex_search(optionsSection, std::regex("\n +([-a-z]+, )*" + o + "[ ,\n]"))) << o;

  // Every exit code, each an entry of its own under EXIT STATUS.
  const std::string exitStatus = page.substr(page.find("\nEXIT STATUS\n"));
  for (int code : {0, 1, 2, 3, 130, 143})
    EXPECT_TRUE(std::regex_search(exitStatus, std::regex("\n +" + std::to_string(code) + "( +\\S|\n)"))) << code;
}
