#include "platform/gui/gui_timer.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/event_queue.h"
#include "platform/gui/gui_system.h"
#include "platform/tick_schedule.h"

namespace {
// Each wake-up of the GUI thread costs far more than a tick's own work, and a screen shows 60
// pictures a second at most; so faster timers hand out their ticks a few at a time (136 Hz with
// the default 40 wake-ups: four per wake-up, 34 wake-ups a second), each still numbered and
// counted on its own.

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

struct GuiTimer::Impl {
  Impl(double r, double wakeups)
      : rate(r),
        batch(std::max<int64_t>(1, static_cast<int64_t>(std::ceil(r / wakeups - 1e-9)))),
        schedule(r, NowNs(), std::max<int64_t>(1, std::llround(r))) {}
  // Time until the next wake-up: at once while ticks are still overdue, else when a whole
  // batch is due.
  int NextDelayMs() const {
    const int64_t now = NowNs();
    return schedule.NextDelayMs(now) == 0 ? 0 : schedule.NextDelayMs(now, batch);
  }
  // One batch's time, rounded up: how often to look again while ticks cannot be handed out.
  int BatchMs() const { return static_cast<int>(std::ceil(1000.0 * static_cast<double>(batch) / rate)); }
  double rate;
  int64_t batch;  // ticks handed out per wake-up
  TickSchedule schedule;
  // Released with deleteLater: the timer may be destroyed from a hook run by its own signal.
  QTimer* timer = new QTimer();
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

GuiTimer::GuiTimer() = default;

GuiTimer::~GuiTimer() {
  if (!impl_) return;
  *impl_->alive = false;
  impl_->timer->stop();
  QObject::disconnect(impl_->timer, nullptr, nullptr, nullptr);
  impl_->timer->deleteLater();
}

std::unique_ptr<GuiTimer> GuiTimer::Create(double ticks_per_second, double wakeups_per_second) {
  EnsureGui();
  if (!(ticks_per_second > 0.0) || !std::isfinite(ticks_per_second)) ticks_per_second = 1.0;
  if (!(wakeups_per_second >= 1.0) || !std::isfinite(wakeups_per_second)) wakeups_per_second = 1.0;
  std::unique_ptr<GuiTimer> t(new GuiTimer());
  t->impl_ = std::make_unique<Impl>(ticks_per_second, wakeups_per_second);
  Impl* impl = t->impl_.get();
  GuiTimer* self = t.get();
  impl->timer->setSingleShot(true);
  impl->timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(impl->timer, &QTimer::timeout, impl->timer, [impl, self] {
    if (EventQueue::Dispatching()) {
      // A handler runs (a modal dialog's loop brought us here): a tick emitted now would only
      // wait for it, unbounded. Left untaken, overdue ticks fall under the backlog limit.
      impl->timer->start(impl->BatchMs());
      return;
    }
    std::shared_ptr<bool> alive = impl->alive;
    for (int64_t i = 0; i < impl->batch && impl->schedule.TakeTick(NowNs()); ++i) {
      EmitEvent(TimerTick, self, static_cast<int>(impl->schedule.Delivered() & 0x7fffffff));
      if (!*alive) return;  // a hook destroyed the timer
    }
    impl->timer->start(impl->NextDelayMs());
  });
  impl->timer->start(impl->NextDelayMs());
  return t;
}

double GuiTimer::Rate() const { return impl_->rate; }
int64_t GuiTimer::Ticks() const { return impl_->schedule.Delivered(); }
int64_t GuiTimer::Dropped() const { return impl_->schedule.Dropped(); }
