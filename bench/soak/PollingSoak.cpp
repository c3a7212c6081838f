// Soak of the polling cycle: the headless window polls the simulated reader for many ticks in
// virtual time while random cards (4- and 7-byte UIDs, ISO 14443-4 cards with ATS, two at once)
// come and go, the adapter is unplugged and plugged back, answers come late and noise lands in
// the receive queue.
//
//   polling_soak [--ticks N] [--seed S]
//
// Every chip number put on the clipboard is checked against the 4-byte cards that were in the
// field during that poll (from the poll frame to the read). Counted: published numbers; numbers
// no card in the field had at that time; numbers no card ever had. Memory: resident size after
// the warm-up and at the end, against what the log page's lines hold. Exit status 1 when a wrong
// number was published (or, without a sanitizer, when memory grew beyond the log lines).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "sim/Simulator.h"
#include "tests/support/SimulatorDriver.h"
#include "ui/Application.h"
#include "ui/headless/HeadlessBackend.h"

#if defined(__SANITIZE_ADDRESS__)
#define CHIPREG_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHIPREG_SOAK_SANITIZED 1
#endif
#endif
#ifndef CHIPREG_SOAK_SANITIZED
#define CHIPREG_SOAK_SANITIZED 0
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTickMs = 1000;  // "1 Sekunde", the default interval
constexpr std::uint32_t kStepMs = 50;    // how finely publications are timed
constexpr std::uint64_t kWarmUpTicks = 1000;  // poll ticks before the first memory reading

ui::headless::HeadlessBackend* gBackend = nullptr;
std::uint64_t gPollFrameAt = 0;  // virtual ms of the last InListPassiveTarget frame
std::uint64_t gPollTicks = 0;    // queue queries: one at the start of every poll tick

// The simulator as the driver, noting when each poll frame goes out.
device::DriverTable soakTable() {
  device::DriverTable t = testsupport::simulatorDriverTable();
  t.getQueueStatus = [](device::FtHandle h, std::uint32_t* rxBytes) {
    ++gPollTicks;
    return sim::driverFunctions().getQueueStatus(h, rxBytes);
  };
  t.write = [](device::FtHandle h, void* buffer, std::uint32_t count, std::uint32_t* written) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (count == 11 && bytes[6] == 0x4A) gPollFrameAt = gBackend->elapsedMs();
    return sim::driverFunctions().write(h, buffer, count, written);
  };
  return t;
}

std::uint32_t chipNumber(const sim::Card& card) {
  return static_cast<std::uint32_t>(card.uid[0]) | static_cast<std::uint32_t>(card.uid[1]) << 8 |
         static_cast<std::uint32_t>(card.uid[2]) << 16 | static_cast<std::uint32_t>(card.uid[3]) << 24;
}

// What is in the field from a moment on.
struct FieldChange {
  std::uint64_t atMs;
  std::vector<sim::Card> cards;
};

struct Schedule {
  std::vector<sim::ScriptAction> actions;
  std::vector<FieldChange> field;  // in time order, starting with an empty field at 0
  std::set<std::string> everNumber;
  int cardChanges = 0, unplugs = 0, lateAnswers = 0, noiseBursts = 0;
};

sim::Card randomCard(std::mt19937& random) {
  sim::Card card;
  card.uid.resize(std::bernoulli_distribution(0.7)(random) ? 4 : 7);
  for (auto& b : card.uid) b = static_cast<std::uint8_t>(random());
  card.ats = std::bernoulli_distribution(0.3)(random);
  return card;
}

Schedule makeSchedule(std::mt19937& random, std::uint64_t untilMs) {
  Schedule s;
  s.field.push_back({0, {}});
  std::uniform_int_distribution<std::uint64_t> gap(300, 4000);
  std::uniform_real_distribution<double> pick(0, 1);
  for (std::uint64_t at = 1500; at < untilMs; at += gap(random)) {
    sim::ScriptAction a;
    a.atMs = at;
    const double p = pick(random);
    if (p < 0.55) {
      a.kind = sim::ScriptAction::Kind::Card;
      a.cards.push_back(randomCard(random));
      if (pick(random) < 0.3) a.cards.push_back(randomCard(random));
      for (const auto& c : a.cards)
        if (c.uid.size() == 4) s.everNumber.insert(std::to_string(chipNumber(c)));
      s.field.push_back({at, a.cards});
      ++s.cardChanges;
    } else if (p < 0.70) {
      a.kind = sim::ScriptAction::Kind::Remove;
      s.field.push_back({at, {}});
      ++s.cardChanges;
    } else if (p < 0.76) {
      a.kind = sim::ScriptAction::Kind::Unplug;
      s.actions.push_back(a);
      a.kind = sim::ScriptAction::Kind::Plug;
      a.atMs = at + std::uniform_int_distribution<std::uint64_t>(200, 6000)(random);
      ++s.unplugs;
    } else if (p < 0.88) {
      a.kind = sim::ScriptAction::Kind::Late;
      a.ms = std::uniform_int_distribution<std::uint32_t>(50, 1500)(random);
      ++s.lateAnswers;
    } else {
      a.kind = sim::ScriptAction::Kind::Noise;
      a.bytes.resize(std::uniform_int_distribution<std::size_t>(1, 30)(random));
      for (auto& b : a.bytes) b = static_cast<std::uint8_t>(random());
      ++s.noiseBursts;
    }
    s.actions.push_back(a);
  }
  return s;
}

// Chip numbers of the 4-byte cards in the field at any moment of [fromMs, toMs].
std::set<std::string> numbersInField(const std::vector<FieldChange>& field, std::uint64_t fromMs, std::uint64_t toMs) {
  std::set<std::string> numbers;
  auto first = std::upper_bound(field.begin(), field.end(), fromMs,
                                [](std::uint64_t t, const FieldChange& c) { return t < c.atMs; });
  if (first != field.begin()) --first;
  for (auto it = first; it != field.end() && it->atMs <= toMs; ++it)
    for (const auto& c : it->cards)
      if (c.uid.size() == 4) numbers.insert(std::to_string(chipNumber(c)));
  return numbers;
}

// What the simulator keeps of the run for observation: every byte written and every frame.
std::size_t simulatorRecordBytes(sim::Simulator& simulator) {
  std::size_t bytes = simulator.bytesWritten().size();
  for (const auto& f : simulator.framesReceived()) bytes += sizeof f + (f.body.capacity() + 8 + 15) / 16 * 16;
  return bytes;
}

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What the log page's lines take on the heap: the string objects and their characters.
std::size_t logBytes(const std::vector<std::string>& lines) {
  std::size_t bytes = lines.capacity() * sizeof(std::string);
  for (const auto& l : lines) bytes += l.capacity() > 15 ? (l.capacity() + 1 + 15) / 16 * 16 + 16 : 0;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t ticks = 10000;
  unsigned seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--ticks") == 0) ticks = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
  }

  const fs::path documents = fs::temp_directory_path() / ("chipreg-soak-" + std::to_string(::getpid()));
  fs::create_directories(documents);
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);

  ui::headless::HeadlessBackend backend{0};
  gBackend = &backend;
  auto& simulator = sim::Simulator::instance();
  simulator.setClock([&] { return backend.elapsedMs(); }, [&](std::uint32_t ms) { backend.advance(ms); });
  simulator.reset();
  if (!device::setDriver(soakTable())) return 2;

  std::mt19937 random(seed);
  // Connect ticks and unplugged time come on top of the poll ticks; the schedule runs past the end.
  const std::uint64_t untilMs = (ticks * 3 / 2 + 10) * kTickMs;
  const Schedule schedule = makeSchedule(random, untilMs);
  // Actions go to the simulator shortly before they are due, so that the schedule does not sit in
  // the simulator's memory for the whole run.
  std::size_t nextAction = 0;
  auto feed = [&] {
    for (; nextAction < schedule.actions.size() && schedule.actions[nextAction].atMs < backend.elapsedMs() + 10000;
         ++nextAction)
      simulator.schedule(schedule.actions[nextAction]);
  };
  feed();

  auto app = std::make_unique<ui::Application>(backend, "/opt/chipreg/chipreg");
  auto form = std::make_unique<TForm1>(*app);
  app->createForm(*form);
  form->WorkbookPath = (documents / "list.xls").string();  // the button goes on; no entry is made

  std::size_t seen = 0, published = 0, notInField = 0, neverOnACard = 0;
  std::size_t rssWarm = 0, logWarm = 0, clipWarm = 0, simWarm = 0;
  bool warm = false;
  while (gPollTicks < ticks && backend.elapsedMs() < untilMs) {
    backend.runFor(kStepMs);
    backend.clearChanges();
    feed();
    const auto& clip = backend.clipboardWrites();
    for (; seen < clip.size(); ++seen) {
      ++published;
      const std::string& number = clip[seen];
      if (!numbersInField(schedule.field, gPollFrameAt, backend.elapsedMs()).contains(number)) {
        ++notInField;
        std::printf("t=%llu ms: published %s, not in the field since the poll frame at %llu ms\n",
                    static_cast<unsigned long long>(backend.elapsedMs()), number.c_str(),
                    static_cast<unsigned long long>(gPollFrameAt));
      }
      if (!schedule.everNumber.contains(number)) ++neverOnACard;
    }
    if (!warm && gPollTicks >= kWarmUpTicks) {
      warm = true;
      rssWarm = residentBytes();
      logWarm = logBytes(form->Memo1.lines());
      clipWarm = clip.capacity() * sizeof(std::string);
      simWarm = simulatorRecordBytes(simulator);
    }
  }
  const std::size_t rssEnd = residentBytes();
  const std::size_t logEnd = logBytes(form->Memo1.lines());
  const std::size_t clipEnd = backend.clipboardWrites().capacity() * sizeof(std::string);
  const long long rssGrowth = static_cast<long long>(rssEnd) - static_cast<long long>(rssWarm);
  const std::size_t simEnd = simulatorRecordBytes(simulator);
  const long long logGrowth = static_cast<long long>(logEnd - logWarm + clipEnd - clipWarm);
  const long long recordGrowth = logGrowth + static_cast<long long>(simEnd - simWarm);
  const std::size_t lines = form->Memo1.lines().size();

  std::printf("soak: seed %u, %llu poll ticks (%llu s in virtual time, ticks every %u ms)\n", seed,
              static_cast<unsigned long long>(gPollTicks), static_cast<unsigned long long>(backend.elapsedMs() / 1000),
              kTickMs);
  std::printf("field: %d card changes, %d unplug/replug, %d late answers, %d noise bursts\n", schedule.cardChanges,
              schedule.unplugs, schedule.lateAnswers, schedule.noiseBursts);
  std::printf("published chip numbers %zu; not in the field at that time %zu; on no card ever %zu\n", published,
              notInField, neverOnACard);
  std::printf("log lines %zu; resident after %llu poll ticks %.1f MB, at the end %.1f MB: growth %.2f MB, "
              "of which log lines and clipboard record %.2f MB, the simulator's own records %.2f MB, "
              "the rest %.2f MB%s\n",
              lines, static_cast<unsigned long long>(kWarmUpTicks), rssWarm / 1048576.0, rssEnd / 1048576.0,
              rssGrowth / 1048576.0, logGrowth / 1048576.0, (recordGrowth - logGrowth) / 1048576.0,
              (rssGrowth - recordGrowth) / 1048576.0,
              CHIPREG_SOAK_SANITIZED ? " (sanitizer build: not judged)" : "");

  form.reset();
  app.reset();
  simulator.setClock(nullptr, nullptr);
  device::clearDriver();
  fs::remove_all(documents);

  bool ok = notInField == 0 && neverOnACard == 0 && published > 0 && gPollTicks >= ticks;
  // Nothing but the records may grow; allowed on top is allocator slack from their own growth
  // (vectors double and leave their old blocks behind).
  const long long slack = 1048576 + recordGrowth / 10;
  if (!CHIPREG_SOAK_SANITIZED && ticks > kWarmUpTicks && rssGrowth - recordGrowth > slack) ok = false;
  std::printf("%s\n", ok ? "soak: ok" : "soak: FAILED");
  return ok ? 0 : 1;
}
