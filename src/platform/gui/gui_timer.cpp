#include "gui_timer.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "event_queue.h"
#include "gui_system.h"
#include "tick_schedule.h"

namespace {
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

struct GuiTimer::Impl {
  Impl(double r) : rate(r), schedule(r, NowNs(), std::max<int64_t>(1, std::llround(r))) {}
  double rate;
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

std::unique_ptr<GuiTimer> GuiTimer::Create(double ticks_per_second) {
  EnsureGui();
  if (!(ticks_per_second > 0.0) || !std::isfinite(ticks_per_second)) ticks_per_second = 1.0;
  std::unique_ptr<GuiTimer> t(new GuiTimer());
  t->impl_ = std::make_unique<Impl>(ticks_per_second);
  Impl* impl = t->impl_.get();
  GuiTimer* self = t.get();
  impl->timer->setSingleShot(true);
  impl->timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(impl->timer, &QTimer::timeout, impl->timer, [impl, self] {
    std::shared_ptr<bool> alive = impl->alive;
    if (impl->schedule.TakeTick(NowNs())) {
      EmitEvent(TimerTick, self, static_cast<int>(impl->schedule.Delivered() & 0x7fffffff));
      if (!*alive) return;  // a hook destroyed the timer
    }
    impl->timer->start(impl->schedule.NextDelayMs(NowNs()));
  });
  impl->timer->start(impl->schedule.NextDelayMs(NowNs()));
  return t;
}

double GuiTimer::Rate() const { return impl_->rate; }
int64_t GuiTimer::Ticks() const { return impl_->schedule.Delivered(); }
int64_t GuiTimer::Dropped() const { return impl_->schedule.Dropped(); }
