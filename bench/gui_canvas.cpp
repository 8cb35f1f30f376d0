// Cost of the canvas operations the level history uses per drawn column: 2083 one-pixel-wide
// rectangles (half of them not-a-number heights) and a present. Offscreen platform.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/gui/gui_canvas.h"
#include "platform/gui/gui_scroll_panel.h"
#include "platform/gui/gui_system.h"
#include "platform/gui/gui_window.h"

namespace {
// An 8192 × 149 canvas inside a 492 × 174 scroll panel, so only part of it is visible.
struct Scene {
  std::unique_ptr<GuiWindow> win = GuiWindow::Create("bench", 32, 32, 740, 468);
  GuiScrollPanel* view = GuiScrollPanel::Create(14, 254, 492, 174, win.get());
  GuiCanvas* canvas = GuiCanvas::Create(0, 0, 8192, 149, view);
};

Scene& TheScene() {
  // Built on first use, after EnsureGui in main, and shared by both benchmarks.
  static Scene s;
  return s;
}

void BM_HistoryColumn(benchmark::State& state) {
  GuiCanvas* cv = TheScene().canvas;
  int x = 0;
  for (auto _ : state) {
    cv->SetColor(0, 200, 0);
    // The even i give 1042 green rectangles, and the odd i in the next loop give 1041 red ones:
    // 2083 in all.
    for (int i = 0; i < 2083; i += 2) {
      const double v = std::sin(i * 0.01);
      // Where sin is negative the square root is NaN. For example, i = 400 gives sin(4.0) ≈ −0.76.
      // The negative sign draws the bar upward from y = 73.
      cv->FillRect(static_cast<float>(x), 73.0f, 1.0f, static_cast<float>(-std::sqrt(20.0 * v / 14.0) * 60.0));
    }
    cv->SetColor(200, 0, 0);
    for (int i = 1; i < 2083; i += 2) {
      const double v = std::cos(i * 0.01);
      cv->FillRect(static_cast<float>(x), 73.0f, 1.0f, static_cast<float>(std::sqrt(20.0 * v / 14.0) * 60.0));
    }
    cv->PresentNow();
    // Wraps at the canvas width.
    x = (x + 1) % 8192;
  }
  state.SetItemsProcessed(state.iterations() * 2083);
}
BENCHMARK(BM_HistoryColumn);

void BM_RedrawVisibleHistory(benchmark::State& state) {
  GuiScrollPanel* view = TheScene().view;
  for (auto _ : state) view->Redraw();
}
BENCHMARK(BM_RedrawVisibleHistory);
}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  EnsureGui();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
