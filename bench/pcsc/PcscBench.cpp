// What a PC/SC reader costs and how fast its card reaches the clipboard, on real time, in the real
// Qt window (run with QT_QPA_PLATFORM=offscreen) bound to libpcsclite, against a private pcscd with
// the virtual reader driver vpcd and virtual cards of this program:
//  1. CPU time (user + system) of the process over N seconds at "1 Sekunde" with the reader found
//     and no card, as a share of one core;
//  2. for M cards put on the reader at random moments, two times: from the card connecting to the
//     reader until the clipboard holds its number ("card"), and from the service reporting the
//     card to a client of its own until then ("tool": the tool's part alone; the rest is the
//     service polling its reader driver).
//   bench_pcsc [--seconds N] [--cards M]
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "device/PcscApi.h"
#include "tests/pcsc/PrivatePcscd.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace pc = device::pcsc;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms) {
  QTimer stop;
  stop.setSingleShot(true);
  QEventLoop loop;
  QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
  stop.start(ms);
  loop.exec();
}

// A client of its own that waits (blocking, in its own thread) for the first reader's card state to
// change and notes when the service reports a card.
class Observer {
 public:
  Observer() : thread_([this] { run(); }) {}
  ~Observer() {
    stop_ = true;
    if (context_) pc::api()->cancel(context_);
    thread_.join();
  }
  // When the service last reported a card present (steady clock ticks), 0 before.
  Clock::rep lastArrival() const { return arrival_; }

 private:
  void run() {
    const pc::Api& a = *pc::api();
    pc::Context context = 0;
    while (!stop_ && pc::code(a.establishContext(pc::kScopeSystem, nullptr, nullptr, &context)) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    context_ = context;
    pc::ReaderState state;
    const std::string reader = "Virtual PCD 00 00";
    state.reader = reader.c_str();
    state.currentState = pc::kStateUnaware;
    while (!stop_) {
      const auto result = pc::code(a.getStatusChange(context, 1000, &state, 1));
      if (result == pc::kTimeout) continue;
      if (result != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      const bool was = (state.currentState & pc::kStatePresent) != 0;
      const bool now = (state.eventState & pc::kStatePresent) != 0;
      if (now && !was) arrival_ = Clock::now().time_since_epoch().count();
      state.currentState = state.eventState & ~pc::kStateChanged;
    }
    a.releaseContext(context);
  }

  std::atomic<bool> stop_{false};
  std::atomic<pc::Context> context_{0};
  std::atomic<Clock::rep> arrival_{0};
  std::thread thread_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  int cards = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atoi(argv[i + 1]);
    if (arg == "--cards") cards = std::atoi(argv[i + 1]);
  }
  if (const std::string missing = pcsctest::whatIsMissing(); !missing.empty()) {
    std::fprintf(stderr, "bench_pcsc: missing %s\n", missing.c_str());
    return 2;
  }
  const auto documents = std::filesystem::temp_directory_path() / "chipreg-bench-pcsc";
  std::filesystem::create_directories(documents);
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);

  pcsctest::socketPath();
  pc::installDefaultApi();
  if (!pc::api()) return 2;
  pcsctest::PrivatePcscd service;
  service.start();
  device::clearDriver();  // no FT232 adapter

  static char name[] = "bench_pcsc";
  static int qtArgc = 1;
  static char* qtArgv[] = {name, nullptr};
  QApplication qapp(qtArgc, qtArgv);
  ui::qt::QtBackend backend;
  ui::Application app(backend, documents / "chipreg");
  TForm1 form(app);
  app.createForm(form);
  form.ComboBox2.userSelect(0);  // "1 Sekunde"
  const auto found = Clock::now();
  while (form.caption() != PcscCaption("Virtual PCD 00 00")) {
    runFor(50);
    if (Clock::now() - found > std::chrono::seconds(30)) {
      std::fprintf(stderr, "bench_pcsc: reader not found\n%s", service.log().c_str());
      return 1;
    }
  }
  Observer observer;
  runFor(1000);

  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  runFor(seconds * 1000);
  const double idle = (cpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("cpu_share_reader_no_card %.4f\n", idle);

  std::mt19937 random(7);
  std::vector<double> cardLatencies;
  std::vector<double> toolLatencies;
  int missed = 0;
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (int i = 0; i < cards; ++i) {
    runFor(300 + static_cast<int>(random() % 700));
    const std::uint32_t uid = static_cast<std::uint32_t>(random());
    const std::vector<std::uint8_t> answer{static_cast<std::uint8_t>(uid), static_cast<std::uint8_t>(uid >> 8),
                                           static_cast<std::uint8_t>(uid >> 16),
                                           static_cast<std::uint8_t>(uid >> 24), 0x90, 0x00};
    const QString number = QString::number(uid);
    const auto put = Clock::now();
    auto card = std::make_unique<pcsctest::VirtualCard>(service.port(), answer);
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (clipboard->text() == number || Clock::now() - put > std::chrono::seconds(5)) loop.quit();
    });
    watch.start(1);
    loop.exec();
    const auto seen = Clock::now();
    if (clipboard->text() != number) {
      ++missed;
    } else {
      cardLatencies.push_back(std::chrono::duration<double, std::milli>(seen - put).count());
      const Clock::time_point reported{Clock::duration{observer.lastArrival()}};
      if (reported >= put)
        toolLatencies.push_back(std::chrono::duration<double, std::milli>(seen - reported).count());
    }
    card.reset();
    // The service notices the card gone before the next one comes.
    runFor(800);
  }
  const auto maxOf = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  std::printf("latency_card_ms_median %.0f\nlatency_card_ms_max %.0f\n", median(cardLatencies), maxOf(cardLatencies));
  std::printf("latency_tool_ms_median %.0f\nlatency_tool_ms_max %.0f\nlatency_tool_samples %zu\n",
              median(toolLatencies), maxOf(toolLatencies), toolLatencies.size());
  std::printf("latency_missed %d\n", missed);
  form.Timer1.setEnabled(false);
  form.PcscTimer.setEnabled(false);
  return missed ? 1 : 0;
}
