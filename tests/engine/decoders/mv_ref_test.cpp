// The reference handles: every way of taking, passing on and giving back a reference leaves the
// count where a hand-written Retain/Release pair would, and the source is disposed of exactly
// once, when the last holder lets go.
#include "engine/decoders/mv_ref.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/decoders/mv_atomic_ref.h"
#include "engine/decoders/mv_music.h"

namespace {

// A source that counts its disposals (its own routine, as a real source has).
class Counted : public IMvMusic {
 public:
  explicit Counted(int* disposed) : disposed_(disposed) {
    dispose = [](IMvMusic* self) {
      auto* me = static_cast<Counted*>(self);
      ++*me->disposed_;
      delete me;
    };
  }
  int32_t FillBuffer(uint8_t*, int32_t) override { return 0; }
  int64_t Seek(int64_t, int32_t) override { return 0; }

 protected:
  ~Counted() override = default;

 private:
  int* disposed_;
};

class Derived final : public Counted {
 public:
  using Counted::Counted;
};

struct Scenario {
  const char* name;
  // Runs with a fresh source and the test's own handle on it (count 1 on entry); answers the
  // count to expect afterwards, while that handle is still held.
  std::function<int32_t(Counted* source, MvRef<IMvMusic>& own)> run;
};

const Scenario kScenarios[] = {
    {"copy takes a reference, its end gives it back",
     [](Counted* s, MvRef<IMvMusic>& own) {
       {
         MvRef<IMvMusic> copy = own;
         EXPECT_EQ(s->GetRefCount(), 2);
       }
       return 1;
     }},
    {"move passes the reference on without counting",
     [](Counted* s, MvRef<IMvMusic>& own) {
       MvRef<IMvMusic> moved = std::move(own);
       EXPECT_EQ(s->GetRefCount(), 1);
       EXPECT_FALSE(own);
       own = std::move(moved);
       return 1;
     }},
    {"assigning the same source keeps it alive",
     [](Counted* s, MvRef<IMvMusic>& own) {
       own = MvRef<IMvMusic>(s);
       const MvRef<IMvMusic>& alias = own;
       own = alias;
       return 1;
     }},
    {"assigning another source gives this one back",
     [](Counted* s, MvRef<IMvMusic>& own) {
       int otherDisposed = 0;
       MvRef<IMvMusic> other(new Counted(&otherDisposed));
       other = own;
       EXPECT_EQ(otherDisposed, 1);
       EXPECT_EQ(other, s);
       EXPECT_EQ(s->GetRefCount(), 2);
       return 1;
     }},
    {"detach hands the reference out, adopt takes it back",
     [](Counted* s, MvRef<IMvMusic>& own) {
       IMvMusic* raw = own.Detach();
       EXPECT_EQ(raw, s);
       EXPECT_EQ(s->GetRefCount(), 1);
       own = MvRef<IMvMusic>::Adopt(raw);
       return 1;
     }},
    {"a handle of the derived type converts, by copy and by move",
     [](Counted* s, MvRef<IMvMusic>& own) {
       int derivedDisposed = 0;
       MvRef<Derived> derived(new Derived(&derivedDisposed));
       MvRef<IMvMusic> copied = derived;
       EXPECT_EQ(derived->GetRefCount(), 2);
       MvRef<IMvMusic> moved = std::move(derived);
       EXPECT_EQ(moved->GetRefCount(), 2);
       copied.reset();
       moved.reset();
       EXPECT_EQ(derivedDisposed, 1);
       (void)s;
       (void)own;
       return 1;
     }},
    {"the atomic form holds one reference and answers the previous one",
     [](Counted* s, MvRef<IMvMusic>& own) {
       {
         MvAtomicRef<IMvMusic> slot;
         EXPECT_EQ(slot.Get(), nullptr);
         EXPECT_FALSE(slot.Exchange(own));
         EXPECT_EQ(slot.Get(), s);
         EXPECT_EQ(s->GetRefCount(), 2);
         MvRef<IMvMusic> previous = slot.Exchange(own);  // the same source again
         EXPECT_EQ(previous, s);
         EXPECT_EQ(s->GetRefCount(), 3);
       }  // the slot and `previous` give theirs back
       return 1;
     }},
};

TEST(MvRef, CountsFollowTheHoldersAndTheLastOneDisposes) {
  for (const Scenario& c : kScenarios) {
    SCOPED_TRACE(c.name);
    int disposed = 0;
    auto* source = new Counted(&disposed);
    EXPECT_EQ(source->GetRefCount(), 0);
    {
      MvRef<IMvMusic> own(source);
      EXPECT_EQ(source->GetRefCount(), 1);
      const int32_t expected = c.run(source, own);
      EXPECT_EQ(disposed, 0);
      EXPECT_EQ(own, source);
      EXPECT_EQ(source->GetRefCount(), expected);
    }
    EXPECT_EQ(disposed, 1);
  }
}

TEST(MvRef, EmptyHandlesCompareAndResetLikeNullPointers) {
  MvRef<IMvMusic> empty;
  MvRef<IMvMusic> null = nullptr;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(empty, null);
  empty.reset();  // nothing to give back
  EXPECT_EQ(MvRef<IMvMusic>(nullptr).get(), nullptr);
  EXPECT_EQ(MvRef<IMvMusic>::Adopt(nullptr), nullptr);
  EXPECT_EQ(MvRef<IMvMusic>().Detach(), nullptr);
}

// The audio thread's side of a channel: it reads the slot under the owner's lock while the
// owner swaps sources; a source it reads is never disposed of under it.
TEST(MvAtomicRef, AReaderUnderTheOwnersLockNeverSeesADisposedSource) {
  std::mutex lock;
  MvAtomicRef<IMvMusic> slot;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      std::lock_guard<std::mutex> guard(lock);
      if (IMvMusic* s = slot.Get()) {
        EXPECT_GE(s->GetRefCount(), 1);
        s->SetStatus(s->GetStatus() + 1);  // a write AddressSanitizer would catch after disposal
      }
      reads.fetch_add(1);
    }
  });
  int disposed = 0;
  const int kSources = 500;
  for (int i = 0; i < kSources; ++i) {
    MvRef<IMvMusic> next(new Counted(&disposed));
    std::lock_guard<std::mutex> guard(lock);
    slot.Exchange(std::move(next));  // the previous source goes here, under the lock
  }
  while (reads.load() < 100) std::this_thread::yield();
  stop.store(true);
  reader.join();
  {
    std::lock_guard<std::mutex> guard(lock);
    slot.Exchange(nullptr);
  }
  EXPECT_EQ(disposed, kSources);
}

}  // namespace
