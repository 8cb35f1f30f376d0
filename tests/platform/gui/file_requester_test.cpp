/*
 * Tests QtFileFilter, which turns "Label:ext,ext;..." groups into Qt's "Label (*.ext *.ext);;..."
 * filter form, and the replaceable requester that RequestFile asks instead of opening a dialog.
 */
#include "platform/gui/file_requester.h"

#include <gtest/gtest.h>

// Per these cases, an empty label leaves a bare "*.z", a leading "." or "*." is stripped so "*.*"
// becomes "*", parentheses in a label become spaces, and items with spaces or ')' are dropped.
TEST(FileRequester, FilterStringsBecomeQtFilters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"All supported:,flac,wav,ogg,it,xm,mod,s3m;FLAC:flac;WAV:wav;Ogg Vorbis:ogg;Modules:it,xm,mod,s3m;All Files:*",
       "All supported (*.flac *.wav *.ogg *.it *.xm *.mod *.s3m);;FLAC (*.flac);;WAV (*.wav);;Ogg Vorbis (*.ogg);;"
       "Modules (*.it *.xm *.mod *.s3m);;All Files (*)"},
      {"All supported:flac,wav", "All supported (*.flac *.wav)"},
      {"", ""},
      {"All Files:*", "All Files (*)"},
      {"NoColon;A:a", "A (*.a)"},                 // a group without ':' is dropped
      {"Empty:;B:,,b,", "B (*.b)"},               // empty lists and items are skipped
      {"Bad:a b,x)y,c;;", "Bad (*.c)"},           // items that would break the filter
      {" Spaced : wav , flac ", "Spaced (*.wav *.flac)"},
      {":z", "*.z"},
      {"Dotted:.wav,*.flac,*.*", "Dotted (*.wav *.flac *)"},
      {"Paren(s):x", "Paren s  (*.x)"},
      {"Time:a:b", "Time (*.a:b)"},               // only the first ':' separates
  };
  for (const auto& c : cases) EXPECT_EQ(QtFileFilter(c.in), c.out) << c.in;
}

// SetFileRequester returns the previous requester, which is restored at the end so other tests get
// it back; an empty answer is what RequestFile returns when the request is cancelled.
TEST(FileRequester, AStandInAnswersInsteadOfTheDialog) {
  FileRequest seen;
  FileRequester old = SetFileRequester([&](const FileRequest& r) {
    seen = r;
    return std::string("/tmp/song.wav");
  });
  EXPECT_EQ(RequestFile("", "WAV:wav", ""), "/tmp/song.wav");
  EXPECT_EQ(seen.filter, "WAV:wav");
  EXPECT_EQ(seen.title, "");
  SetFileRequester([](const FileRequest&) { return std::string(); });  // cancelled
  EXPECT_EQ(RequestFile("t", "x:y", "/home"), "");
  SetFileRequester(std::move(old));
}
