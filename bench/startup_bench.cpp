// SPDX-License-Identifier: Apache-2.0
// From program start to the first shown window, for both programs.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_startup
//       a window built and shown inside a running application, until its
//       first paint (the part of a start that is ours: controls, title
//       picture, layout, first drawing)
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_startup --cold=consecutive
//       (or --cold=diffmap) one whole program start as main.cpp does it:
//       the application object, the window and its first paint; prints the
//       milliseconds from entering main and exits. Run it in a loop under
//       `time` to add loading the process and its libraries.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "consecutive/consective_method.h"
#include "diffmap/sub_map.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"

namespace {

// Notes the window's first paint.
class FirstPaint final : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

// Shows the window and runs the event loop until the window has painted.
void showUntilPainted(QWidget& window) {
  FirstPaint firstPaint;
  window.installEventFilter(&firstPaint);
  window.show();
  while (!firstPaint.painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
  window.removeEventFilter(&firstPaint);
}

// Builds and shows the window of one program as its main.cpp does.
template <typename Form>
void startWindow(typename std::remove_reference_t<decltype(std::declval<Form&>().state())>& state) {
  toolkit::QtDialogs dialogs;
  Form form(state, dialogs);
  dialogs.setParentWindow(&form);
  showUntilPainted(form);
}

void BM_ConsecutiveWindowShown(benchmark::State& state) {
  for (auto _ : state) startWindow<consecutive::TForm1>(consecutive::programState());
}
BENCHMARK(BM_ConsecutiveWindowShown)->Unit(benchmark::kMillisecond);

void BM_DiffMapWindowShown(benchmark::State& state) {
  for (auto _ : state) startWindow<diffmap::TForm1>(diffmap::programState());
}
BENCHMARK(BM_DiffMapWindowShown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto entered = std::chrono::steady_clock::now();
  const bool coldConsecutive = argc > 1 && std::strcmp(argv[1], "--cold=consecutive") == 0;
  const bool coldDiffMap = argc > 1 && std::strcmp(argv[1], "--cold=diffmap") == 0;

  QApplication application(argc, argv);
  toolkit::applyApplicationLook(application);
  if (coldConsecutive || coldDiffMap) {
    if (coldConsecutive) {
      startWindow<consecutive::TForm1>(consecutive::programState());
    } else {
      startWindow<diffmap::TForm1>(diffmap::programState());
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - entered;
    std::printf("%s: %.1f ms from main to the first painted window\n",
                coldConsecutive ? "consecutive_snr" : "diffmap_snr", elapsed.count());
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
