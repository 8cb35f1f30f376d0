// The queue's model: edits (insert, move, remove), the current entry, what comes next and
// before with and without Repeat queue, and shuffle rounds (each entry once a round, the
// current one kept).
#include "app/play_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Entries named by one letter each: "abc" is a queue of a, b and c.
std::vector<QueueEntry> Letters(const std::string& letters) {
  std::vector<QueueEntry> out;
  // Each entry's title is its single letter, which Listed and Name read back; its path is that
  // letter plus ".flac".
  for (char c : letters) out.push_back({std::string(1, c) + ".flac", std::string(1, c), "", 0, -1});
  return out;
}

// Joins the titles in list order, so a queue built from Letters("abc") lists as "abc" and an empty
// queue as "".
std::string Listed(const PlayQueue& q) {
  std::string s;
  for (size_t i = 0; i < q.Count(); ++i) s += q.Entry(i).title;
  return s;
}

// kNone maps to '-', the same mark the case table uses for "no entry", so a missing Current, Next
// or Previous compares as a plain char.
char Name(const PlayQueue& q, size_t index) { return index == PlayQueue::kNone ? '-' : q.Entry(index).title[0]; }

TEST(PlayQueueModel, EditsAndTheCurrentEntry) {
  using Q = PlayQueue;
  // Each case runs its edit on a fresh queue, then checks the list and the three positions. For
  // example, "move two down" moves rows 0 and 1 of abcde to row 4: a and b land before e, giving
  // cdabe. The current entry a is now at index 2, so Next is b and Previous is d.
  const struct {
    const char* name;
    std::function<void(Q&)> edit;
    const char* list;  // the queue afterwards
    char current;      // '-': none
    char next;
    char previous;
    // True only when the edit took away the entry that was current. A later Insert resets it, as
    // the "a later edit clears the removal" case shows.
    bool currentRemoved;
  } cases[] = {
      {"replaced", [](Q& q) { q.Replace(Letters("abc"), 1); }, "abc", 'b', 'c', 'a', false},
      {"current clamped", [](Q& q) { q.Replace(Letters("abc"), 9); }, "abc", 'c', '-', 'b', false},
      {"insert in the middle", [](Q& q) { q.Replace(Letters("abc")); q.Insert(1, Letters("xy")); }, "axybc", 'a', 'x', '-', false},
      {"insert past the end appends", [](Q& q) { q.Replace(Letters("ab"), 1); q.Insert(7, Letters("x")); }, "abx", 'b', 'x', 'a', false},
      {"insert into an empty queue", [](Q& q) { q.Insert(0, Letters("ab")); }, "ab", 'a', 'b', '-', false},
      {"move two down", [](Q& q) { q.Replace(Letters("abcde")); q.Move({0, 1}, 4); }, "cdabe", 'a', 'b', 'd', false},
      {"move to the end", [](Q& q) { q.Replace(Letters("abcde")); q.Move({1}, 5); }, "acdeb", 'a', 'c', '-', false},
      {"move up, rows in any order", [](Q& q) { q.Replace(Letters("abcde"), 4); q.Move({4, 3}, 1); }, "adebc", 'e', 'b', 'd', false},
      {"move onto itself", [](Q& q) { q.Replace(Letters("abc")); q.Move({1}, 1); }, "abc", 'a', 'b', '-', false},
      {"move ignores bad rows", [](Q& q) { q.Replace(Letters("abc")); q.Move({2, 2, 9}, 0); }, "cab", 'a', 'b', 'c', false},
      {"remove others", [](Q& q) { q.Replace(Letters("abcd"), 1); q.Remove({0, 3}); }, "bc", 'b', 'c', '-', false},
      {"remove the current: the next", [](Q& q) { q.Replace(Letters("abc"), 1); q.Remove({1}); }, "ac", 'c', '-', 'a', true},
      {"remove the current and the next", [](Q& q) { q.Replace(Letters("abcd"), 1); q.Remove({1, 2}); }, "ad", 'd', '-', 'a', true},
      {"remove the last current: the one before", [](Q& q) { q.Replace(Letters("abc"), 2); q.Remove({2}); }, "ab", 'b', '-', 'a', true},
      {"remove everything", [](Q& q) { q.Replace(Letters("ab")); q.Remove({0, 1}); }, "", '-', '-', '-', true},
      {"a later edit clears the removal", [](Q& q) { q.Replace(Letters("abc")); q.Remove({0}); q.Insert(0, Letters("x")); }, "xbc", 'b', 'c', 'x', false},
      {"repeat: after the last the first", [](Q& q) { q.Replace(Letters("abc"), 2); q.SetRepeat(true); }, "abc", 'c', 'a', 'b', false},
      {"repeat: before the first the last", [](Q& q) { q.Replace(Letters("abc")); q.SetRepeat(true); }, "abc", 'a', 'b', 'c', false},
      {"repeat: a queue of one follows itself", [](Q& q) { q.Replace(Letters("a")); q.SetRepeat(true); }, "a", 'a', 'a', 'a', false},
      {"repeat: removing the last current wraps", [](Q& q) { q.Replace(Letters("abc"), 2); q.SetRepeat(true); q.Remove({2}); }, "ab", 'a', 'b', 'b', true},
      {"chosen", [](Q& q) { q.Replace(Letters("abcd")); q.Choose(2); }, "abcd", 'c', 'd', 'b', false},
      {"stepped on", [](Q& q) { q.Replace(Letters("abc")); q.SetCurrent(q.Next()); q.SetCurrent(q.Next()); }, "abc", 'c', '-', 'b', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue for every case, so no case sees another's edits.
    PlayQueue q(7);
    c.edit(q);
    EXPECT_EQ(Listed(q), c.list);
    EXPECT_EQ(Name(q, q.Current()), c.current);
    EXPECT_EQ(Name(q, q.Next()), c.next);
    EXPECT_EQ(Name(q, q.Previous()), c.previous);
    EXPECT_EQ(q.CurrentRemoved(), c.currentRemoved);
  }
}

TEST(PlayQueueModel, IdsStayWithTheirEntries) {
  PlayQueue q(1);
  q.Replace(Letters("abc"));
  // The id is taken before the moves, so each later lookup checks that it follows the entry and
  // not the row. Moving row 1 of abc to 3 puts b last (index 2); inserting x in front shifts it to
  // 3; removing it gives kNone.
  const PlayQueue::Id b = q.IdAt(1);
  q.Move({1}, 3);
  EXPECT_EQ(q.IndexOf(b), 2u);
  q.Insert(0, Letters("x"));
  EXPECT_EQ(q.IndexOf(b), 3u);
  q.Remove({3});
  EXPECT_EQ(q.IndexOf(b), PlayQueue::kNone);
  q.Insert(0, Letters("y"));
  // y gets a new id even though b's entry is gone, so an old id can never point at a different
  // entry.
  EXPECT_NE(q.IdAt(0), b) << "ids are not reused";
}

// Steps through the queue as playback does, answering the entries in the order they played.
std::string Play(PlayQueue& q, size_t steps) {
  // The result opens with the current entry. It then steps at most `steps` times and stops early
  // once Next is kNone, so Play(q, 2) gives up to three letters.
  std::string played(1, Name(q, q.Current()));
  for (size_t i = 0; i < steps && q.Next() != PlayQueue::kNone; ++i) {
    q.SetCurrent(q.Next());
    played += Name(q, q.Current());
  }
  return played;
}

// Sorting turns a shuffled round into a set-like string: a letter played twice or missed shows up
// as a mismatch against "abcdefghij".
std::string Sorted(std::string s) {
  std::sort(s.begin(), s.end());
  return s;
}

TEST(PlayQueueModel, ShuffleRoundsPlayEachEntryOnce) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PlayQueue q(seed);
    // Current is index 3, 'd', before shuffle is turned on; the checks below expect shuffle to
    // keep it current and put it first in the round.
    q.Replace(Letters("abcdefghij"), 3);
    q.SetShuffle(true);
    EXPECT_EQ(Name(q, q.Current()), 'd') << "the current entry stays and opens the round";
    EXPECT_EQ(q.RoundOrder().front(), 3u);
    // 100 steps is far more than ten entries, so without repeat the round ends by itself when Next
    // becomes kNone.
    const std::string round = Play(q, 100);
    EXPECT_EQ(Sorted(round), "abcdefghij") << round;
    EXPECT_EQ(q.Next(), PlayQueue::kNone) << "without Repeat queue the queue ends after the round";
    EXPECT_EQ(Listed(q), "abcdefghij") << "the list keeps its order";

    q.SetRepeat(true);
    // Taken before stepping on: the first two entries of the next round must match this
    // look-ahead.
    const std::vector<size_t> ahead = q.Upcoming(2);
    ASSERT_EQ(ahead.size(), 2u) << "the look-ahead crosses into the next round";
    // substr(1) drops the opening letter, which is the last entry of the previous round and still
    // current.
    const std::string next = Play(q, 10).substr(1);
    EXPECT_EQ(Sorted(next), "abcdefghij") << next;
    EXPECT_NE(next.front(), round.back()) << "a round does not open with the entry that closed the last";
    EXPECT_EQ(next[0], Name(q, ahead[0]));
    EXPECT_EQ(next[1], Name(q, ahead[1]));

    // Shuffle off: the list order again, from where it stands.
    q.SetShuffle(false);
    const size_t here = q.Current();
    // Repeat is still on, so list order wraps from the last row to row 0.
    EXPECT_EQ(q.Next(), here + 1 < q.Count() ? here + 1 : 0);
  }
}

TEST(PlayQueueModel, EditsDuringAShuffleRoundKeepItWhole) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PlayQueue q(seed);
    q.Replace(Letters("abcdefgh"));
    q.SetShuffle(true);
    // Three letters: the current entry plus two steps. The seven left unplayed are counted below.
    std::string played = Play(q, 2);  // three played
    q.Insert(2, Letters("xy"));       // join the unplayed part
    // Row 10 is past the end of the ten rows, so a and b go to the end.
    q.Move({0, 1}, 10);               // the list order is not the play order
    // Removing one not yet played and choosing another: still each remaining one once.
    std::string unplayed;
    for (size_t i = 0; i < q.Count(); ++i)
      if (played.find(q.Entry(i).title[0]) == std::string::npos) unplayed += q.Entry(i).title;
    ASSERT_EQ(unplayed.size(), 7u);
    const char removed = unplayed[0];
    const char chosen = unplayed[1];
    // Entries are found by title, not by row, because the earlier Insert and Move shifted the
    // rows.
    for (size_t i = 0; i < q.Count(); ++i)
      if (q.Entry(i).title[0] == removed) q.Remove({i});
    for (size_t i = 0; i < q.Count(); ++i)
      if (q.Entry(i).title[0] == chosen) q.Choose(i);
    EXPECT_EQ(Name(q, q.Current()), chosen);
    played += Play(q, 100);
    std::string expected = "abcdefghxy";
    expected.erase(expected.find(removed), 1);
    EXPECT_EQ(Sorted(played), expected) << played;
  }
}

// With four entries, the current one plus three steps reaches the end of the round. Repeat makes
// Next the opener of the following round.
TEST(PlayQueueModel, RemovingTheCurrentAtTheEndOfAShuffleRoundOpensTheNext) {
  for (uint32_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PlayQueue q(seed);
    q.Replace(Letters("abcd"));
    q.SetShuffle(true);
    q.SetRepeat(true);
    Play(q, 3);  // the last of the round
    const char closer = Name(q, q.Current());
    const char opener = Name(q, q.Next());
    q.Remove({q.Current()});
    EXPECT_TRUE(q.CurrentRemoved());
    EXPECT_EQ(Name(q, q.Current()), opener);
    std::string expected = "abcd";
    expected.erase(expected.find(closer), 1);
    // Two steps after the opener give three letters, which must be exactly the entries other than
    // the removed one.
    EXPECT_EQ(Sorted(Play(q, 2)), expected) << "the new round holds the rest, once each";
  }
}

}  // namespace
