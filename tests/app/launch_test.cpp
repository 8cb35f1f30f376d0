// The program's entry: which arguments open the window (and with which file) and which select
// a command-line mode; the web address and its host name in the status captions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "app/commands.h"
#include "app/status_captions.h"
#include "app/web_site.h"

// Each case runs the arguments through ChooseLaunch. A leading "-" other than "-" alone selects
// command mode, even when unknown. "--" ends the options, so what follows is a file even if it
// looks like one. An empty string counts as a file.
TEST(ChooseLaunch, FirstArgumentIsAFileUnlessItIsAnOption) {
  const struct {
    std::vector<std::string> args;
    bool commandMode;
    std::optional<std::string> file;
    // Only the cases that begin with --new-window set this, so the rest keep the default false.
    bool newWindow = false;
  } cases[] = {
      {{}, false, std::nullopt},
      {{"song.wav"}, false, "song.wav"},
      {{"song.wav", "--info", "x"}, false, "song.wav"},  // further arguments are files too
      {{"-h"}, true, std::nullopt},
      {{"-x"}, true, std::nullopt},  // refused, never taken for a file
      {{"-"}, false, "-"},
      {{"--", "-h"}, false, "-h"},
      {{"--new-window", "-x"}, true, std::nullopt, true},
      {{""}, false, ""},
      {{"--info", "song.wav"}, true, std::nullopt},
      {{"--help"}, true, std::nullopt},
      {{"--version"}, true, std::nullopt},
      {{"--bogus"}, true, std::nullopt},
      {{"--"}, false, std::nullopt},
      {{"--", "--info"}, false, "--info"},
      {{"--", "a.wav", "b.wav"}, false, "a.wav"},
      {{"--new-window"}, false, std::nullopt, true},
      {{"--new-window", "a.wav"}, false, "a.wav", true},
      {{"--new-window", "--", "--info"}, false, "--info", true},
      {{"a.wav", "--new-window"}, false, "a.wav"},  // only as the first argument
  };
  // Tracing is set after ChooseLaunch runs, so a failure names only the first argument, or
  // "(none)".
  for (const auto& c : cases) {
    const Launch l = ChooseLaunch(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(l.commandMode, c.commandMode);
    EXPECT_EQ(l.startFile, c.file);
    EXPECT_EQ(l.newWindow, c.newWindow);
  }
}

// Every file named becomes the window's queue; --enqueue (after --new-window, if given) asks a
// running window to add them to its queue.
TEST(ChooseLaunch, EveryFileNamedIsTheQueue) {
  // Each case holds the arguments, the queue they should give and whether a running window is
  // asked to take it; commandMode is expected false for all of them.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> files;
    bool enqueue;
  } cases[] = {
      {{"a.wav", "b.flac", "CD1"}, {"a.wav", "b.flac", "CD1"}, false},
      {{"--", "--a.wav", "b.wav"}, {"--a.wav", "b.wav"}, false},
      {{"--enqueue", "a.wav", "b.wav"}, {"a.wav", "b.wav"}, true},
      {{"--new-window", "--enqueue", "a.wav"}, {"a.wav"}, true},
      {{"--enqueue", "--", "--x.wav"}, {"--x.wav"}, true},
      {{"--enqueue"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Launch l = ChooseLaunch(c.args);
    EXPECT_FALSE(l.commandMode);
    EXPECT_EQ(l.files, c.files);
    EXPECT_EQ(l.enqueue, c.enqueue);
    // The start file is the queue's first entry, and none when the queue is empty, as for a bare
    // --enqueue.
    EXPECT_EQ(l.startFile, c.files.empty() ? std::nullopt : std::optional<std::string>(c.files.front()));
  }
}

// Only http and https addresses give a host, in any letter case, and the host keeps its case.
// Port, path, query and fragment are dropped. A user part, an empty or out-of-range port, a space
// or a leading hyphen makes the result empty.
TEST(WebSite, HostOfAcceptedAddresses) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://mvplayer.example.org/", "mvplayer.example.org"},
      {"http://Player.Example.NET", "Player.Example.NET"},
      {"HTTPS://x.example.org:8443/a?b#c", "x.example.org"},
      {"https://x.example.org?q", "x.example.org"},
      {"ftp://x.example.org/", ""},
      {"file:///etc/passwd", ""},
      {"https://", ""},
      {"https://user@x.example.org/", ""},
      {"https://x.example.org:/", ""},
      {"https://x.example.org:99999999/", ""},
      {"https://a b.example.org/", ""},
      {"https://-x.example.org/", ""},
      {"javascript:alert(1)", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostOfWebUrl(c.url), c.host) << c.url;
}

TEST(WebSite, DefaultIsAPlaceholderOfOurOwn) {
  const std::string host = HostOfWebUrl(kDefaultWebUrl);
  // ".example.org" is 12 characters, so the host must be longer before substr below can take its
  // last 12.
  ASSERT_GT(host.size(), std::string(".example.org").size());
  EXPECT_EQ(host.substr(host.size() - 12), ".example.org");
}

// The value of MV_WEB_URL is saved here and put back at the end, so it does not leak into other
// tests.
TEST(WebSite, EnvironmentOverridesTheBuildSetting) {
  const char* old = std::getenv("MV_WEB_URL");
  const std::string saved = old ? old : "";
  unsetenv("MV_WEB_URL");
  const std::string built = WebSiteUrl();
  EXPECT_FALSE(HostOfWebUrl(built).empty());
  std::string upper = HostOfWebUrl(built);
  // The startup caption shows the host in upper case, so the expected text is built the same way.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(StartupCaption(), "    " + upper + " - MV Player V3.05 - Wav/Flac Player");

  setenv("MV_WEB_URL", "https://Web.Example.NET/mv", 1);
  EXPECT_EQ(WebSiteUrl(), "https://Web.Example.NET/mv");
  EXPECT_EQ(WebHostName(), "Web.Example.NET");
  EXPECT_EQ(StartupCaption(), "    WEB.EXAMPLE.NET - MV Player V3.05 - Wav/Flac Player");
  EXPECT_EQ(WebCaption(), "    WEB.EXAMPLE.NET - MV Player V3.05 Wav/Flac player");
  // The time line shows the host in lower case, unlike the captions.
  EXPECT_EQ(TimeLine("a", "b", "  "), " Time : a - Elapsed Time : b  web.example.net");

  // An address we do not accept is ignored.
  setenv("MV_WEB_URL", "file:///etc/passwd", 1);
  // A refused address falls back to the build setting, not to an empty string.
  EXPECT_EQ(WebSiteUrl(), built);
  if (old) {
    setenv("MV_WEB_URL", saved.c_str(), 1);
  } else {
    unsetenv("MV_WEB_URL");
  }
}
