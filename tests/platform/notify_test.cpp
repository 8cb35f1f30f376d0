/*
 * Notify passes each message and its error flag to the handler installed by SetNotifyHandler,
 * which returns the previous handler. With no handler, messages go to stderr, one per line, and
 * errors get an "Error: " prefix.
 */
#include "platform/notify.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Notify, InstalledHandlerReceivesMessagesAndCanBeRemoved) {
  std::vector<std::pair<std::string, bool>> seen;
  NotifyHandler old = SetNotifyHandler([&](const std::string& t, bool s) { seen.emplace_back(t, s); });
  Notify("no driver", true);
  Notify("hello");
  // A message given without a flag arrives as not an error.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"no driver", true}, {"hello", false}}));
  SetNotifyHandler(std::move(old));

  // Without a handler the message goes to stderr as one line.
  testing::internal::CaptureStderr();
  Notify("plain");
  Notify("bad", true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain\nError: bad\n");
  // Once the old handler is restored, the recording lambda receives nothing more.
  EXPECT_EQ(seen.size(), 2u);
}
