// Playlists and cue sheets as queue inputs: the readers over tables of what real lists hold
// (encodings, line ends, URLs, Windows names, writers' mistakes), the expansion on disk
// (names resolved against the list's folder, missing entries left out, lists inside lists,
// lists that never end refused, only regular files opened), cue sheets external and inside a
// FLAC as ranges of their file, and the command line's --info, --render and queue over them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/cue_sheet_reader.h"
#include "app/m3u_reader.h"
#include "app/open_queue_entry.h"
#include "app/playlist_reader.h"
#include "app/playlist_text.h"
#include "app/pls_reader.h"
#include "app/queue_builder.h"
#include "app/xspf_reader.h"
#include "engine/frontend/engine_init.h"
#include "engine/frontend/playlist_kinds.h"
#include "app/run_command_line.h"
#include "support/codecs/flac_cue_fixture.h"
#include "support/codecs/flac_fixture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace fs = std::filesystem;

namespace {

// The comparable part of a PlaylistItem, so that EXPECT_EQ can compare whole lists of entries;
// other fields of PlaylistItem are ignored.
struct Item {
  std::string location, title, performer;
  bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const std::vector<PlaylistItem>& items) {
  std::vector<Item> out;
  for (const PlaylistItem& i : items) out.push_back({i.location, i.title, i.performer});
  return out;
}

// Renders a list as [location|title|performer] groups for failure messages.
std::string Show(const std::vector<Item>& items) {
  std::string s;
  for (const Item& i : items) s += "[" + i.location + "|" + i.title + "|" + i.performer + "]";
  return s;
}

// Written in binary mode, so CR and CRLF line ends reach the reader exactly as given. Missing
// parent folders are created first.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  // An ASSERT in a void helper returns only from the helper; the calling test goes on.
  ASSERT_TRUE(out.good());
}

// With the defaults this is 441 stereo frames at 44100 Hz, that is 0.01 s.
void Wav(const std::string& path, int64_t frames = 441, uint32_t rate = 44100) {
  fs::create_directories(fs::path(path).parent_path());
  WavLayout layout;
  layout.sampleRate = rate;
  ASSERT_TRUE(WriteFile(path, MakeWav(layout, Pcm16(TestPattern16(frames, 2, 7)))));
}

TEST(M3uReader, RealWorldQuirks) {
  // The table shows that blank and # lines are dropped, entries are trimmed, an EXTINF applies
  // only to the next entry, its text after the first comma outside quotes is split at " - " into
  // performer and title, and Windows names and file URLs are kept as written.
  const struct {
    const char* name;
    std::string text;
    std::vector<Item> items;
  } cases[] = {
      {"plain names and comments", "# my list\na.flac\n\n  b.wav  \n#c.wav\n", {{"a.flac", "", ""}, {"b.wav", "", ""}}},
      {"extended, CRLF",
       "#EXTM3U\r\n#EXTINF:123,Some Artist - A Title\r\nmusic/a.flac\r\n#EXTINF:-1,Only A Title\r\nb.mp3\r\n",
       {{"music/a.flac", "A Title", "Some Artist"}, {"b.mp3", "Only A Title", ""}}},
      {"lone CR line ends", "#EXTM3U\r#EXTINF:1,X - Y\ra.wav\rb.wav", {{"a.wav", "Y", "X"}, {"b.wav", "", ""}}},
      {"EXTINF names only the next entry", "#EXTINF:5,A - B\none.wav\ntwo.wav\n", {{"one.wav", "B", "A"}, {"two.wav", "", ""}}},
      {"attributes with a comma in quotes",
       "#EXTM3U\n#EXTINF:-1 tvg-name=\"x,y\" group=\"z\",Band - Song, Live\nsong.ogg\n",
       {{"song.ogg", "Song, Live", "Band"}}},
      {"other directives are ignored", "#EXTM3U\n#PLAYLIST:Mine\n#EXTGRP:g\n#EXTALB:al\nfile:///m/a%20b.flac\n",
       {{"file:///m/a%20b.flac", "", ""}}},
      {"a dash without blanks is part of the title", "#EXTINF:3,AC-DC\nx.wav\n", {{"x.wav", "AC-DC", ""}}},
      {"EXTINF without a comma", "#EXTINF:3\nx.wav\n", {{"x.wav", "", ""}}},
      {"Windows names", "C:\\Music\\a.flac\nAlbum\\01 b.flac\n", {{"C:\\Music\\a.flac", "", ""}, {"Album\\01 b.flac", "", ""}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text passes through PlaylistTextToUtf8 first, so CR-only and CRLF texts are read the
    // same way.
    const std::vector<Item> got = Items(ReadM3u(PlaylistTextToUtf8(c.text)));
    EXPECT_EQ(got, c.items) << Show(got);
  }
}

TEST(PlsReader, RealWorldQuirks) {
  // Entries come out in the order of their number N (1, 2, 10), not of the lines. NumberOfEntries
  // does not limit them, keys are case-insensitive, values are trimmed, and a title with no File
  // line is dropped. Lines before any section header are read, while other sections are not. Keys
  // with no number, a non-number or an oversized number are skipped.
  const struct {
    const char* name;
    std::string text;
    std::vector<Item> items;
  } cases[] = {
      {"ordinary", "[playlist]\nFile1=a.mp3\nTitle1=First\nLength1=10\nFile2=b.mp3\nNumberOfEntries=2\nVersion=2\n",
       {{"a.mp3", "First", ""}, {"b.mp3", "", ""}}},
      {"entries in the order of N, not of the lines", "[playlist]\r\nFile10=j.wav\r\nFile2=b.wav\r\nFile1=a.wav\r\n",
       {{"a.wav", "", ""}, {"b.wav", "", ""}, {"j.wav", "", ""}}},
      {"NumberOfEntries too small", "[playlist]\nNumberOfEntries=1\nFile1=a.wav\nFile2=b.wav\n",
       {{"a.wav", "", ""}, {"b.wav", "", ""}}},
      {"keys in any case, blanks around =", "[Playlist]\nfile1 = a.wav\nTITLE1= Song \n", {{"a.wav", "Song", ""}}},
      {"a title without its file", "[playlist]\nTitle3=ghost\nFile1=a.wav\n", {{"a.wav", "", ""}}},
      {"other sections are not read", "[other]\nFile1=no.wav\n[playlist]\nFile1=yes.wav\n", {{"yes.wav", "", ""}}},
      {"no section header", "File1=a.wav\n", {{"a.wav", "", ""}}},
      {"bad keys", "[playlist]\nFileX=a.wav\nFile=b.wav\nFile99999999999=c.wav\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Item> got = Items(ReadPls(c.text));
    EXPECT_EQ(got, c.items) << Show(got);
  }
}

TEST(XspfReader, ReadsTracksAndRefusesWhatIsNotWellFormed) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">";
  // ok and why must agree: why is empty exactly when the read succeeds. Items are also compared
  // when the read fails, and every refused case expects none.
  const struct {
    const char* name;
    std::string text;
    bool ok;
    std::vector<Item> items;
  } cases[] = {
      {"tracks with titles and creators",
       head + "<title>list</title><trackList>\n<track><location>file:///m/a%20b.flac</location><title>A</title>"
              "<creator>Band</creator></track>\n<track><title>B</title><location> rel/b.wav </location></track>"
              "</trackList></playlist>",
       true, {{"file:///m/a%20b.flac", "A", "Band"}, {"rel/b.wav", "B", ""}}},
      {"references, CDATA, comments, a prefix",
       "<x:playlist xmlns:x=\"http://xspf.org/ns/0/\"><x:trackList><!-- a <comment> --><x:track>"
       "<x:location>a&amp;b&#32;&#x63;.wav</x:location><x:title><![CDATA[<R&B>]]></x:title></x:track>"
       "</x:trackList></x:playlist>",
       true, {{"a&b c.wav", "<R&B>", ""}}},
      {"the first location of several; a track without one is skipped",
       head + "<trackList><track><location>one.wav</location><location>two.wav</location></track><track><title>t</title>"
              "</track><track/></trackList></playlist>",
       true, {{"one.wav", "", ""}}},
      {"a title outside a track is the list's", head + "<title>x</title><trackList/></playlist>", true, {}},
      {"a DOCTYPE's entities are not expanded",
       "<!DOCTYPE playlist [<!ENTITY e \"boom\">]><playlist><trackList><track><location>&e;</location></track>"
       "</trackList></playlist>",
       false, {}},
      {"an end tag that does not match", head + "<trackList><track></trackList></playlist>", false, {}},
      {"cut short", head + "<trackList><track><location>a.wav</loc", false, {}},
      {"not a playlist", "<?xml version=\"1.0\"?><html><body/></html>", false, {}},
      {"two roots", head + "</playlist><playlist/>", false, {}},
      {"nested without end", [&] {
         // Opens 100 <a> elements after the head and closes none of them.
         std::string deep = head;
         for (int i = 0; i < 100; ++i) deep += "<a>";
         return deep;
       }(), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlaylistItem> items;
    std::string why;
    EXPECT_EQ(ReadXspf(c.text, items, &why), c.ok) << why;
    EXPECT_EQ(why.empty(), c.ok);
    EXPECT_EQ(Items(items), c.items) << Show(Items(items));
  }
}

TEST(CueSheetReader, TracksTimesAndNames) {
  // The third TRACK is a MODE1/2352 data track, so tracks[2] below is TRACK 04. Its 120 minutes
  // are accepted even though they are past 99.
  const std::string sheet =
      "\xEF\xBB\xBFREM GENRE Rock\r\nREM DATE 1999\r\nPERFORMER \"The Band\"\r\nTITLE \"The Album\"\r\n"
      "FILE \"The Album.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"Intro\"\r\n    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n    TITLE Second Song\r\n    PERFORMER \"Guest\"\r\n    INDEX 00 03:10:50\r\n"
      "    INDEX 01 03:12:00\r\n  TRACK 03 MODE1/2352\r\n    INDEX 01 05:00:00\r\n"
      "  TRACK 04 AUDIO\r\n    INDEX 01 120:00:74\r\nFILE disc two.wav WAVE\r\n  TRACK 05 AUDIO\r\n    INDEX 01 00:00:00\r\n";
  CueSheet cue;
  std::string why;
  ASSERT_TRUE(ReadCueSheet(PlaylistTextToUtf8(sheet), cue, &why)) << why;
  EXPECT_EQ(cue.title, "The Album");
  EXPECT_EQ(cue.performer, "The Band");
  ASSERT_EQ(cue.files.size(), 2u);
  EXPECT_EQ(cue.files[0].name, "The Album.flac");
  EXPECT_EQ(cue.files[1].name, "disc two.wav");  // unquoted, with a blank, before its type
  // The second FILE's tracks are not counted here; only the first file's tracks are, and the data
  // track among them is left out.
  ASSERT_EQ(cue.files[0].tracks.size(), 3u);     // the data track is left out
  const CueTrack& second = cue.files[0].tracks[1];
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.title, "Second Song");
  EXPECT_EQ(second.performer, "Guest");
  // startCdFrames is (minutes × 60 + seconds) × 75 + frames, so 03:12:00 gives 192 × 75 = 14400.
  EXPECT_EQ(second.startCdFrames, (3 * 60 + 12) * 75);  // INDEX 01, not the gap's INDEX 00
  // A track with no PERFORMER of its own takes the sheet's.
  EXPECT_EQ(cue.files[0].tracks[0].performer, "The Band");
  EXPECT_EQ(cue.files[0].tracks[2].title, "");
  EXPECT_EQ(cue.files[0].tracks[2].startCdFrames, (120 * 60) * 75 + 74);
  // The conversion is cdFrames × rate / 75: 75 CD frames at 44100 Hz give 44100, 1 gives 588, and
  // 1 at 48000 Hz gives 640.
  EXPECT_EQ(CdFramesToFrames(75, 44100), 44100);
  EXPECT_EQ(CdFramesToFrames(1, 44100), 588);
  EXPECT_EQ(CdFramesToFrames(1, 48000), 640);

  const struct {
    const char* name;
    const char* text;
  } refused[] = {
      {"no track", "FILE \"a.wav\" WAVE\n"},
      {"a track before any file", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"seconds past 59", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n"},
      {"frames past 74", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n"},
      {"not a time", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 1:2\n"},
      {"times going backwards", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n"},
      {"only data tracks", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"},
  };
  // cue and why are reused from the good sheet above without being reset, so each failing read has
  // to set why itself.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(ReadCueSheet(r.text, cue, &why));
    // rfind(prefix, 0) == 0 checks that why starts with the prefix.
    EXPECT_EQ(why.rfind("not a usable cue sheet: ", 0), 0u) << why;
  }
}

TEST(PlaylistText, EncodingsAndFileUrls) {
  // latin1 reports whether the text was taken as Latin-1 instead of UTF-8.
  bool latin1 = false;
  EXPECT_EQ(PlaylistTextToUtf8("\xEF\xBB\xBF" "caf\xC3\xA9", &latin1), "caf\xC3\xA9");
  EXPECT_FALSE(latin1);
  EXPECT_EQ(PlaylistTextToUtf8("caf\xE9 M\xFCller", &latin1), "caf\xC3\xA9 M\xC3\xBCller");
  EXPECT_TRUE(latin1);
  // The length is passed explicitly because the text holds NUL bytes, at which a plain C string
  // would end.
  EXPECT_EQ(PlaylistTextToUtf8(std::string("\xFF\xFE" "a\0\xE9\0\n\0", 8)), "a\xC3\xA9\n");
  EXPECT_EQ(PlaylistTextToUtf8(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)), "\xF0\x9F\x98\x80");  // a surrogate pair
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));   // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));   // cut short
  // Utf8ToLatin1 returns nullopt as soon as a character has no Latin-1 form.
  EXPECT_EQ(Utf8ToLatin1("caf\xC3\xA9"), std::optional<std::string>("caf\xE9"));
  EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC"), std::nullopt);

  const struct {
    // Only local file URLs become paths. The host may be empty or localhost, the scheme's case
    // does not matter, a single slash is accepted, percent escapes are decoded, a fragment is
    // dropped, and a % with no hex digits after it is kept as it is. Other hosts, an escaped NUL,
    // other schemes and plain paths give nullopt.
    const char* url;
    std::optional<std::string> path;
  } urls[] = {
      {"file:///home/me/a%20b.flac", "/home/me/a b.flac"},
      {"file://localhost/m/x.wav", "/m/x.wav"},
      {"FILE:///m/%C3%A9.wav", "/m/\xC3\xA9.wav"},
      {"file:/m/x.wav", "/m/x.wav"},
      {"file:///m/a%23b.wav#frag", "/m/a#b.wav"},
      {"file:///m/100%.wav", "/m/100%.wav"},
      {"file://server/share/x.wav", std::nullopt},
      {"file:///m/a%00b.wav", std::nullopt},
      {"http://radio/stream.mp3", std::nullopt},
      {"/m/x.wav", std::nullopt},
  };
  for (const auto& u : urls) EXPECT_EQ(FileUrlToPath(u.url), u.path) << u.url;
  EXPECT_TRUE(HasUrlScheme("http://x"));
  // A drive letter before a colon is not a scheme, and neither is text with a blank before the
  // colon.
  EXPECT_FALSE(HasUrlScheme("C:\\x.wav"));
  EXPECT_FALSE(HasUrlScheme("a b:c"));
}

TEST(PlaylistKind, ContentFirstThenTheName) {
  // The length is given explicitly because the RIFF header holds NUL bytes.
  const std::string riff = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
  const struct {
    // The content decides first. An #EXTM3U or [playlist] head wins over the name, and a RIFF head
    // is never a list, whatever the extension. Without a telling head the extension decides: an
    // .m3u8 with plain names is M3U, while a .txt of names or a .pls of other text is none. An
    // .xml needs the XSPF namespace, whereas an .xspf with only a playlist tag is enough.
    const char* name;
    std::string head;
    PlaylistKind kind;
  } cases[] = {
      {"x.m3u", "#EXTM3U\nx.wav\n", PlaylistKind::kM3u},
      {"x.m3u8", "a.wav\nb.wav\n", PlaylistKind::kM3u},
      {"x.txt", "\xEF\xBB\xBF#EXTM3U\r\n", PlaylistKind::kM3u},
      {"x.txt", "a.wav\n", PlaylistKind::kNone},
      {"x.m3u", "[playlist]\nFile1=a.wav\n", PlaylistKind::kPls},
      {"x.pls", "; comment\n[Playlist]\nFile1=a.wav\n", PlaylistKind::kPls},
      {"x.pls", "just text\n", PlaylistKind::kNone},
      {"x.xml", "<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\">", PlaylistKind::kXspf},
      {"x.xspf", "<playlist version=\"1\">", PlaylistKind::kXspf},
      {"x.xml", "<?xml version=\"1.0\"?><playlist>", PlaylistKind::kNone},
      {"x.cue", "REM long comments\n", PlaylistKind::kCueSheet},
      {"cue.txt", "PERFORMER x\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n", PlaylistKind::kCueSheet},
      {"x.m3u", riff, PlaylistKind::kNone},  // a WAV with a playlist's name is played as the WAV it is
      {"x.cue", riff, PlaylistKind::kNone},
      {"x.flac", "#EXTM3U\n", PlaylistKind::kM3u},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaylistKindOf(c.head, c.name), c.kind) << c.name << ": " << c.head;
}

// Entries as "path|title|performer|start|end", paths relative to `dir`.
std::vector<std::string> Shown(const PlaylistExpansion& list, const fs::path& dir) {
  std::vector<std::string> out;
  for (const QueueEntry& e : list.entries) {
    // In the expectations below, whole files and the last track of a cue file show "0|-1", so -1
    // marks an end at the file's end.
    out.push_back(fs::path(e.path).lexically_relative(dir).string() + "|" + e.title + "|" + e.performer + "|" +
                  std::to_string(e.startFrame) + "|" + std::to_string(e.endFrame));
  }
  return out;
}

TEST(ExpandPlaylist, ResolvesNamesAgainstTheListsFolder) {
  MvDecodingInit();
  TempDir dir;
  const fs::path d = dir.path();
  Wav(dir.File("music/a.wav"));
  Wav(dir.File("music/b c.wav"));
  Wav(dir.File("music/caf\xC3\xA9.wav"));
  Wav(dir.File("music/Album/01.wav"));
  Wav(dir.File("elsewhere/abs.wav"));
  // A file outside the list's folder, named both by its absolute path and as a file URL with an
  // escaped blank.
  const std::string abs = dir.File("elsewhere/abs.wav");
  const std::string url = "file://" + dir.File("music/b%20c.wav");
  const struct {
    const char* name;
    std::string file;
    std::string text;
    std::vector<std::string> entries;
    std::string leftOut;  // LeftOutMessage
  } cases[] = {
      {"M3U beside its files", "music/list.m3u",
       "#EXTM3U\r\n#EXTINF:10,Band - Song A\r\na.wav\r\n# comment\r\n" + url + "\r\n" + abs + "\r\ngone.wav\r\n",
       {"music/a.wav|Song A|Band|0|-1", "music/b c.wav|||0|-1", "elsewhere/abs.wav|||0|-1"},
       "1 file left out: \"gone.wav\": No such file or directory"},
      {"a list in another folder, with ../", "lists/up.m3u8", "../music/a.wav\n./../music/Album/01.wav\n",
       {"music/a.wav|||0|-1", "music/Album/01.wav|||0|-1"}, ""},
      {"Latin-1 text and a Windows name", "music/old.m3u", "#EXTINF:1,M\xFCller - Caf\xE9\ncaf\xE9.wav\nAlbum\\01.wav\n",
       {"music/caf\xC3\xA9.wav|Caf\xC3\xA9|M\xC3\xBCller|0|-1", "music/Album/01.wav|||0|-1"}, ""},
      {"PLS", "music/list.pls", "[playlist]\nFile1=a.wav\nTitle1=First\nFile2=http://radio/x.mp3\nNumberOfEntries=2\n",
       {"music/a.wav|First||0|-1"}, "1 file left out: \"x.mp3\": not a local file"},
      {"XSPF with a relative escaped reference", "music/list.xspf",
       "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
       "<track><location>b%20c.wav</location><title>BC</title><creator>Me</creator></track>"
       "<track><location>" + url + "</location></track><track><location>nope.wav</location></track>"
       "<track><location>missing2.wav</location></track></trackList></playlist>",
       {"music/b c.wav|BC|Me|0|-1", "music/b c.wav|||0|-1"}, "2 files left out: \"nope.wav\": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own list, and the sound files are shared by all of them.
    WriteText(dir.File(c.file), c.text);
    const PlaylistExpansion list = ExpandPlaylist(dir.File(c.file));
    EXPECT_TRUE(list.isList);
    EXPECT_EQ(list.refused, "");
    EXPECT_EQ(Shown(list, d), c.entries);
    EXPECT_EQ(LeftOutMessage(list.leftOut), c.leftOut);
  }
  // A file that is no list is no list, whatever the folder holds.
  EXPECT_FALSE(ExpandPlaylist(dir.File("music/a.wav")).isList);
  // A missing .m3u is no list either, because it cannot be read.
  EXPECT_FALSE(ExpandPlaylist(dir.File("music/none.m3u")).isList);
}

TEST(ExpandPlaylist, ListsInsideListsAndListsWithoutEnd) {
  MvDecodingInit();
  TempDir dir;
  Wav(dir.File("a.wav"));
  Wav(dir.File("b.wav"));
  WriteText(dir.File("inner.m3u"), "b.wav\n");
  // The inner list expands in its place, giving a, b, a, with a.wav appearing twice.
  WriteText(dir.File("outer.pls"), "[playlist]\nFile1=a.wav\nFile2=inner.m3u\nFile3=a.wav\n");
  EXPECT_EQ(Shown(ExpandPlaylist(dir.File("outer.pls")), dir.path()),
            (std::vector<std::string>{"a.wav|||0|-1", "b.wav|||0|-1", "a.wav|||0|-1"}));
  // The same list twice, side by side, is no loop.
  WriteText(dir.File("twice.m3u"), "inner.m3u\ninner.m3u\n");
  // inner.m3u named twice yields b.wav twice. Only a list that names itself or one of its
  // enclosing lists counts as a loop.
  EXPECT_EQ(ExpandPlaylist(dir.File("twice.m3u")).entries.size(), 2u);

  WriteText(dir.File("self.m3u"), "#EXTM3U\na.wav\n./self.m3u\n");
  WriteText(dir.File("ping.m3u"), "a.wav\npong.m3u\n");
  WriteText(dir.File("pong.m3u"), "b.wav\nping.m3u\n");
  // deep0 to deep11 each name the next, and only deep12 names a.wav, so deep0 is refused for its
  // depth.
  for (int i = 0; i < 12; ++i) WriteText(dir.File("deep" + std::to_string(i) + ".m3u"), "deep" + std::to_string(i + 1) + ".m3u\n");
  WriteText(dir.File("deep12.m3u"), "a.wav\n");
  const struct {
    const char* file;
    const char* why;
  } refused[] = {{"self.m3u", "the playlist names itself"},
                 {"ping.m3u", "the playlists name each other without end"},
                 {"deep0.m3u", "playlists nest too deep"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.file);
    const PlaylistExpansion list = ExpandPlaylist(dir.File(r.file));
    EXPECT_TRUE(list.isList);
    EXPECT_EQ(list.refused, r.why);
    EXPECT_TRUE(list.entries.empty());
    // The queue says so, as for a file that cannot be played.
    const QueueFiles q = BuildQueue({dir.File(r.file), dir.File("b.wav")});
    ASSERT_EQ(q.entries.size(), 1u);
    EXPECT_EQ(q.entries[0].path, dir.File("b.wav"));
    EXPECT_EQ(LeftOutMessage(q.leftOut), std::string("1 file left out: \"") + r.file + "\": " + r.why);
  }
  // Eight levels are still a list.
  EXPECT_EQ(ExpandPlaylist(dir.File("deep4.m3u")).entries.size(), 1u);
}

TEST(ExpandPlaylist, OpensOnlyRegularFilesOfABoundedSize) {
  MvDecodingInit();
  TempDir dir;
  Wav(dir.File("a.wav"));
  ASSERT_EQ(mkfifo(dir.File("fifo.wav").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.File("fifo.m3u").c_str(), 0600), 0);
  fs::create_directories(dir.File("folder.m3u"));
  // fifo.wav and folder.m3u are both left out and counted as 2, but the message names only the
  // first of them.
  WriteText(dir.File("list.m3u"), "fifo.wav\nfolder.m3u\na.wav\n");
  // Neither FIFO has a writer: a blocking open would never return.
  const PlaylistExpansion list = ExpandPlaylist(dir.File("list.m3u"));
  EXPECT_EQ(Shown(list, dir.path()), std::vector<std::string>{"a.wav|||0|-1"});
  EXPECT_EQ(LeftOutMessage(list.leftOut), "2 files left out: \"fifo.wav\": not a regular file");
  // The FIFO named .m3u is judged without being opened, both as a list and by IsListFile; opening
  // it would block.
  EXPECT_FALSE(ExpandPlaylist(dir.File("fifo.m3u")).isList);
  EXPECT_FALSE(IsListFile(dir.File("fifo.m3u")));

  // A big list is refused before it is read (the file is sparse).
  WriteText(dir.File("big.m3u"), "#EXTM3U\na.wav\n");
  // Extended to one byte past kMaxPlaylistBytes. The list is still recognised as a list, but it is
  // refused by its size alone.
  fs::resize_file(dir.File("big.m3u"), static_cast<uintmax_t>(kMaxPlaylistBytes) + 1);
  const PlaylistExpansion big = ExpandPlaylist(dir.File("big.m3u"));
  EXPECT_TRUE(big.isList);
  EXPECT_EQ(big.refused.rfind("too big for a playlist", 0), 0u) << big.refused;
}

TEST(ExpandPlaylist, CueSheetTracksAreRangesOfTheirFile) {
  MvDecodingInit();
  TempDir dir;
  Wav(dir.File("cd.wav"), 44100 * 10);
  // Three seconds at 48000 Hz, named like a FLAC but in fact a WAV.
  Wav(dir.File("dat.flac.wav"), 48000 * 3, 48000);
  // Encoded after the sheet was written: the sheet still says .wav.
  FlacEncoding e;
  e.frames = 44100 * 6;
  // The sheet below names ripped.wav. No such file exists, and the expansion takes ripped.flac
  // instead, as the expected entries show.
  ASSERT_TRUE(WriteFile(dir.File("ripped.flac"), EncodeFlac(e)));
  WriteText(dir.File("cd.cue"),
            "\xEF\xBB\xBFPERFORMER \"Band\"\r\nFILE \"cd.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n"
            "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 00 00:03:00\r\n"
            "    INDEX 01 00:03:01\r\n  TRACK 03 AUDIO\r\n    PERFORMER Guest\r\n    INDEX 01 00:07:74\r\n"
            "  TRACK 04 AUDIO\r\n    INDEX 01 00:20:00\r\n");
  WriteText(dir.File("mixed.cue"),
            "FILE ripped.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n"
            "FILE \"dat.flac.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:01\n"
            "FILE \"lost.wav\" WAVE\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n");
  const PlaylistExpansion cd = ExpandPlaylist(dir.File("cd.cue"));
  EXPECT_EQ(cd.kind, PlaylistKind::kCueSheet);
  // At 588 frames per CD frame, 00:03:01 is 226 × 588 = 132888 and 00:07:74 is 599 × 588 = 352212.
  // INDEX 00 does not count. Untitled tracks become "Track N", and the sheet's performer is
  // inherited.
  EXPECT_EQ(Shown(cd, dir.path()),
            (std::vector<std::string>{"cd.wav|One|Band|0|132888", "cd.wav|Two|Band|132888|352212",
                                      "cd.wav|Track 3|Guest|352212|-1"}));
  // Track 4 starts at 20 s in a 10 s file, so it is dropped and reported against cd.wav.
  EXPECT_EQ(LeftOutMessage(cd.leftOut), "1 file left out: \"cd.wav\": track 4 of its cue sheet lies beyond its end");
  const PlaylistExpansion mixed = ExpandPlaylist(dir.File("mixed.cue"));
  EXPECT_EQ(Shown(mixed, dir.path()),
            (std::vector<std::string>{"ripped.flac|Track 1||0|44100", "ripped.flac|Track 2||44100|-1",
                                      "dat.flac.wav|Track 3||640|-1"}));
  EXPECT_EQ(LeftOutMessage(mixed.leftOut), "1 file left out: \"lost.wav\": No such file or directory");

  // As queue inputs: the sheet's entries keep their ranges; a queue of file names gets the
  // file once for its tracks.
  std::vector<TrackChain::Skipped> left;
  const std::vector<QueueEntry> entries = ExpandListEntries({dir.File("cd.cue"), dir.File("cd.wav")}, left);
  // 3 tracks from the sheet plus cd.wav named directly make 4 entries. The sheet's entries keep
  // their ranges, and the direct one is the whole file.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1], cd.entries[1]);
  EXPECT_FALSE(entries[3].IsRange());
  EXPECT_EQ(ExpandListInputs({dir.File("cd.cue"), dir.File("cd.wav")}, left),
            (std::vector<std::string>{dir.File("cd.wav"), dir.File("cd.wav")}));

  // Each entry opens as its range: the time line is the track's.
  std::string why;
  TMusicPtr two = OpenQueueEntry(cd.entries[1], &why);
  ASSERT_TRUE(two) << why;
  // 352212 − 132888 = 219324 frames: the track's range, not the whole file.
  EXPECT_EQ(two->GetLength(kUnitFrames), 352212 - 132888);
  QueueEntry file;
  file.path = dir.File("cd.wav");
  TMusicPtr whole = OpenQueueEntry(file, &why);
  ASSERT_TRUE(whole) << why;
  // 10 s at 44100 Hz.
  EXPECT_EQ(whole->GetLength(kUnitFrames), 441000);
  file.startFrame = 441000;  // the file's end
  // A range that starts at the file's last frame is refused, and why is set.
  EXPECT_FALSE(OpenQueueEntry(file, &why));
  EXPECT_FALSE(why.empty());
}

TEST(ExpandPlaylist, FlacWithACueSheetInsideExpandsIntoItsTracks) {
  MvDecodingInit();
  TempDir dir;
  FlacEncoding e;
  e.frames = 30000;
  const std::vector<uint8_t> flac = EncodeFlac(e);
  ASSERT_FALSE(flac.empty());
  const std::string block = dir.File("block.flac");
  const std::string tagged = dir.File("tagged.flac");
  const std::string one = dir.File("one.flac");
  const std::string plain = dir.File("plain.flac");
  for (const std::string& f : {block, tagged, one, plain}) ASSERT_TRUE(WriteFile(f, flac));
  // A sheet given only by its track offsets. It yields "Track N" titles with ranges 0–10000,
  // 10000–25000 and 25000 to the end.
  ASSERT_TRUE(AddFlacCueSheet(block, {0, 10000, 25000}, ""));
  // The comment's sheet names the file it was made from, and has the titles; it wins.
  ASSERT_TRUE(AddFlacCueSheet(tagged, {0, 10000},
                              "PERFORMER \"P\"\r\nFILE \"CDImage.wav\" WAVE\r\nTRACK 01 AUDIO\r\nTITLE \"Uno\"\r\n"
                              "INDEX 01 00:00:00\r\nTRACK 02 AUDIO\r\nTITLE \"Dos\"\r\nINDEX 01 00:00:20\r\n"));
  ASSERT_TRUE(AddFlacCueSheet(one, {0}, ""));
  const PlaylistExpansion fromBlock = ExpandPlaylist(block);
  EXPECT_TRUE(fromBlock.isList);
  // A list by content without being a playlist kind: isList is true while kind stays kNone.
  EXPECT_EQ(fromBlock.kind, PlaylistKind::kNone);
  EXPECT_EQ(Shown(fromBlock, dir.path()), (std::vector<std::string>{"block.flac|Track 1||0|10000",
                                                                    "block.flac|Track 2||10000|25000",
                                                                    "block.flac|Track 3||25000|-1"}));
  EXPECT_EQ(Shown(ExpandPlaylist(tagged), dir.path()),
            (std::vector<std::string>{"tagged.flac|Uno|P|0|11760", "tagged.flac|Dos|P|11760|-1"}));
  EXPECT_FALSE(ExpandPlaylist(one).isList);  // one track is the file itself
  EXPECT_FALSE(ExpandPlaylist(plain).isList);
  EXPECT_TRUE(IsListFile(block));
  EXPECT_FALSE(IsListFile(plain));

  // In a playlist, the FLAC expands in its place too.
  WriteText(dir.File("l.m3u"), "plain.flac\nblock.flac\n");
  // plain.flac counts as one entry and block.flac as three.
  EXPECT_EQ(ExpandPlaylist(dir.File("l.m3u")).entries.size(), 4u);
}

TEST(PlaylistCommands, InfoListsTheEntriesAndRenderPlaysThem) {
  TempDir dir;
  Wav(dir.File("a.wav"), 1000);
  Wav(dir.File("b.wav"), 3000);
  FlacEncoding e;
  e.frames = 30000;
  ASSERT_TRUE(WriteFile(dir.File("cd.flac"), EncodeFlac(e)));
  ASSERT_TRUE(AddFlacCueSheet(dir.File("cd.flac"), {0, 10000}, ""));
  WriteText(dir.File("l.m3u"), "#EXTM3U\n#EXTINF:1,X - Y\na.wav\ngone.wav\nb.wav\n");
  WriteText(dir.File("self.m3u"), "self.m3u\n");

  Outcome r = Mvplayer({"--info", dir.File("l.m3u")});
  EXPECT_EQ(r.code, 0) << r.err;
  // --info numbers the entries and shows "performer - title" when a title is known, followed by
  // the path on its own line.
  EXPECT_EQ(r.out, "playlist:    M3U playlist\nentries:     2\n   1. X - Y\n      " + dir.File("a.wav") + "\n   2. " +
                       dir.File("b.wav") + "\nleft out:    1 file left out: \"gone.wav\": No such file or directory\n");
  r = Mvplayer({"--info", dir.File("self.m3u")});
  // A refused list ends with code 2 and a "cannot open" message on stderr.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "mvplayer: cannot open " + dir.File("self.m3u") + ": the playlist names itself\n");
  r = Mvplayer({"--info", dir.File("cd.flac")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("format:      FLAC"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cue tracks:  2\n   1. Track 1\n      " + dir.File("cd.flac") + ", frames 0 to 10000\n"),
            std::string::npos)
      << r.out;

  // --render plays what the list names, in order, and says what it left out.
  r = Mvplayer({"--render", dir.File("out.wav"), dir.File("l.m3u")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "mvplayer: 1 file left out: \"gone.wav\": No such file or directory\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.File("out.wav").c_str(), &st), 0);
  // 4000 frames of stereo float, the last block's rest silent.
  EXPECT_GE(st.st_size, (1000 + 3000) * 8);
  EXPECT_LT(st.st_size, (1000 + 3000 + 1024) * 8 + 100);
  // The same bytes as the files named on the command line.
  r = Mvplayer({"--render", dir.File("direct.wav"), dir.File("a.wav"), dir.File("b.wav")});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Rendering the list gives the same bytes as naming its files directly, and the left-out file
  // changes nothing.
  EXPECT_EQ(bytes(dir.File("out.wav")), bytes(dir.File("direct.wav")));
  r = Mvplayer({"--render", dir.File("out.wav"), dir.File("self.m3u")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "mvplayer: cannot open " + dir.File("self.m3u") + ": the playlist names itself\n");
}

TEST(PlaylistKinds, FilterAndMimeTypes) {
  EXPECT_EQ(MvPlaylistExtensions(), "m3u,m3u8,pls,xspf,cue");
  // The playlist extensions are added to the group whose name starts with "All supported", and a
  // Playlists group goes before "All Files:*". With neither group present, Playlists is only
  // appended at the end.
  EXPECT_EQ(WithPlaylistFilter("All supported:,wav;Waveform:wav;All Files:*"),
            "All supported:,wav,m3u,m3u8,pls,xspf,cue;Waveform:wav;Playlists:m3u,m3u8,pls,xspf,cue;All Files:*");
  EXPECT_EQ(WithPlaylistFilter("Waveform:wav"), "Waveform:wav;Playlists:m3u,m3u8,pls,xspf,cue");
  const std::vector<std::string> types = MvPlaylistMimeTypes();
  for (const char* type : {"audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls", "application/xspf+xml", "application/x-cue"})
    EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

}  // namespace
