// Measures what polling costs and how fast a chip reaches the clipboard, on real time:
//  1. CPU time (user + system) of the process over N seconds of polling at "1 Sekunde" with no
//     card, then with a card resting on the reader, as a share of one core;
//  2. for M cards put on the reader at random moments: the time until the clipboard holds the
//     card's number.
// The window is the real Qt one (run with QT_QPA_PLATFORM=offscreen); the simulator sits in the
// process behind the driver table, as the vendor library would.
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "sim/Simulator.h"
#include "tests/support/SimulatorDriver.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` of real time.
void runFor(int ms) {
  QTimer stop;
  stop.setSingleShot(true);
  QEventLoop loop;
  QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
  stop.start(ms);
  loop.exec();
}

double cpuShare(int seconds) {
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  runFor(seconds * 1000);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return (cpuSeconds() - cpu0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  int cards = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atoi(argv[i + 1]);
    if (arg == "--cards") cards = std::atoi(argv[i + 1]);
  }

  // Settings go to a throw-away Documents folder.
  const auto documents = std::filesystem::temp_directory_path() / "chipreg-bench-polling";
  std::filesystem::create_directories(documents);
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);

  static char name[] = "bench_polling";
  static int qtArgc = 1;
  static char* qtArgv[] = {name, nullptr};
  QApplication qapp(qtArgc, qtArgv);

  auto& reader = sim::Simulator::instance();
  reader.reset();
  device::setDriver(testsupport::simulatorDriverTable());

  ui::qt::QtBackend backend;
  ui::Application app(backend, documents / "chipreg");
  TForm1 form(app);
  app.createForm(form);
  form.ComboBox2.userSelect(0);  // "1 Sekunde"
  runFor(2500);                  // connected

  const double idle = cpuShare(seconds);
  reader.setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  const double busy = cpuShare(seconds);
  reader.removeCards();
  std::printf("cpu_share_no_card %.4f\ncpu_share_card %.4f\n", idle, busy);

  // Latency: a new card at a random phase of the tick; wait for its number on the clipboard.
  std::mt19937 random(7);
  std::vector<double> latencies;
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (int i = 0; i < cards; ++i) {
    runFor(500 + static_cast<int>(random() % 1000));
    const std::uint32_t uid = static_cast<std::uint32_t>(random());
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(uid), static_cast<std::uint8_t>(uid >> 8),
                                          static_cast<std::uint8_t>(uid >> 16), static_cast<std::uint8_t>(uid >> 24)};
    const QString number = QString::number(uid);
    const auto put = Clock::now();
    reader.setCards({{bytes, false}});
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (clipboard->text() == number || Clock::now() - put > std::chrono::seconds(5)) loop.quit();
    });
    watch.start(2);
    loop.exec();
    latencies.push_back(clipboard->text() == number
                            ? std::chrono::duration<double, std::milli>(Clock::now() - put).count()
                            : -1.0);
    reader.removeCards();
  }
  std::sort(latencies.begin(), latencies.end());
  const bool missed = !latencies.empty() && latencies.front() < 0;
  std::printf("latency_ms_min %.0f\nlatency_ms_median %.0f\nlatency_ms_max %.0f\nlatency_missed %d\n",
              latencies.empty() ? 0.0 : latencies.front(),
              latencies.empty() ? 0.0 : latencies[latencies.size() / 2],
              latencies.empty() ? 0.0 : latencies.back(), missed ? 1 : 0);
  form.Timer1.setEnabled(false);
  return missed ? 1 : 0;
}
