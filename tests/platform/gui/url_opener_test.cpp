/*
 * Checks what OpenUrl and OpenFileInEditor hand to the installed opener. The fixture swaps in a
 * lambda that records each URL and reports success, so nothing is launched, and TearDown restores
 * the previous opener. Only http and https addresses pass, with spaces percent-encoded, and files
 * go out as file URLs of their absolute path.
 */
#include "platform/gui/url_opener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/temp_dir.h"

class UrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUrlOpener returns the opener it replaces; it is kept so that TearDown can put it back.
    old_ = SetUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override { SetUrlOpener(std::move(old_)); }
  std::vector<std::string> opened_;
  UrlOpener old_;
};

TEST_F(UrlOpenerTest, OnlyWebAddressesAreOpened) {
  EXPECT_TRUE(OpenUrl("https://mvplayer.example.org/"));
  EXPECT_TRUE(OpenUrl("http://mvplayer.example.org/a b"));
  // None of these reaches the opener, so opened_ ends up holding only the two accepted addresses.
  for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "mvplayer.example.org", "http://",
                          "ftp://example.org/", "https://exa mple.org/", "; rm -rf /", "$(reboot)"})
    EXPECT_FALSE(OpenUrl(bad)) << bad;
  // The space in the second address is sent encoded as %20.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://mvplayer.example.org/", "http://mvplayer.example.org/a%20b"}));
}

TEST_F(UrlOpenerTest, FilesOpenAsFileUrlsOfTheirAbsolutePath) {
  TempDir dir;
  const std::string path = dir.File("mv list.txt");
  std::ofstream(path) << "a\r\n";
  EXPECT_TRUE(OpenFileInEditor(path));
  EXPECT_FALSE(OpenFileInEditor(dir.File("missing.txt")));
  // A directory is refused, even though it exists.
  EXPECT_FALSE(OpenFileInEditor(dir.path().string()));  // a folder
  EXPECT_FALSE(OpenFileInEditor(""));
  ASSERT_EQ(opened_.size(), 1u);
  // The absolute path becomes a file URL, with the space in the file name encoded.
  EXPECT_EQ(opened_[0], "file://" + dir.path().string() + "/mv%20list.txt");

  // A relative path is resolved against the working directory.
  const auto cwd = std::filesystem::current_path();
  // From inside the directory, the relative name must resolve to the same URL as the absolute one.
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(OpenFileInEditor("mv list.txt"));
  std::filesystem::current_path(cwd);
  EXPECT_EQ(opened_.back(), opened_[0]);
}
