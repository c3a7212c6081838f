// PC/SC readers in the Windows build, against the simulator's stand-in winscard.dll (Wine's own has
// only stubs): the tool binds "winscard.dll" as on Windows, which must find the stand-in beside
// this program (Wine takes it over its builtin with WINEDLLOVERRIDES=winscard=n,b), and the test
// drives readers, cards and the service through the stand-in's command export. The window runs
// headless in virtual time; the stand-in answers at once, so every step waits for the condition it
// needs within a generous real-time deadline, never for a fixed time.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "device/PcscApi.h"
#include "sim/Simulator.h"
#include "tests/support/SimulatorDriver.h"
#include "tests/support/TestPlatform.h"
#include "ui/Application.h"
#include "ui/headless/HeadlessBackend.h"

namespace {

namespace fs = std::filesystem;

const std::string kSlot0 = "Virtual PCD 00 00";
const std::string kSlot1 = "Virtual PCD 00 01";

using CommandFn = int (*)(const char*);
using CountFn = DWORD (*)();

// The stand-in's own exports, from the winscard.dll the process loaded; null while that is Wine's
// builtin (no override) or none.
struct StandIn {
  CommandFn command = nullptr;
  CountFn commandsReceived = nullptr;
};

StandIn& standIn() {
  static StandIn s;
  return s;
}

class StandInService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installLine() = device::pcsc::installDefaultApi();
    if (HMODULE module = GetModuleHandleW(L"winscard.dll")) {
      // Through void* as the tool's own loader does: FARPROC is no function type of its own.
      standIn().command = reinterpret_cast<CommandFn>(
          reinterpret_cast<void*>(GetProcAddress(module, "PcscSim_Command")));
      standIn().commandsReceived = reinterpret_cast<CountFn>(
          reinterpret_cast<void*>(GetProcAddress(module, "PcscSim_CommandsReceived")));
    }
  }
  static std::string& installLine() {
    static std::string line;
    return line;
  }

  void SetUp() override {
    ASSERT_NE(device::pcsc::api(), nullptr) << installLine();
    ASSERT_TRUE(standIn().command && standIn().commandsReceived)
        << "the winscard.dll loaded is not the simulator's stand-in (" << installLine()
        << "): it belongs beside the test program, and Wine needs WINEDLLOVERRIDES=winscard=n,b";
    // Two readers from the start, as the virtual reader driver offers on Linux.
    run("reset");
    run("reader 0 " + kSlot0);
    run("reader 1 " + kSlot1);
    documents_ = testsupport::freshTempFolder("chipreg-pcsc-docs");
    documentsOverride_ = std::make_unique<testsupport::DocumentsFolderOverride>(documents_);
    device::clearDriver();  // no FT232 adapter unless a test plugs the simulated one in
  }

  void TearDown() override {
    form_.reset();
    app_.reset();
    if (standIn().command) run("reset");
    sim::Simulator::instance().setClock(nullptr, nullptr);
    device::clearDriver();
    documentsOverride_.reset();
    std::error_code ec;
    if (!documents_.empty()) fs::remove_all(documents_, ec);
  }

  static void run(const std::string& command) {
    ASSERT_EQ(standIn().command(command.c_str()), 0) << command;
  }

  void startWindow(const std::string& configIni = {}) {
    if (!configIni.empty()) {
      fs::create_directories(documents_ / "chipreg");
      std::ofstream(documents_ / "chipreg" / "config.ini") << configIni;
    }
    app_ = std::make_unique<ui::Application>(backend_, "C:\\chipreg\\chipreg.exe");
    form_ = std::make_unique<TForm1>(*app_);
    app_->createForm(*form_);
  }

  // Runs the window (100 ms of its time per step) until `done` holds, within 60 s of real time.
  bool runUntil(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "not reached: " << what << "\nlog:\n" << joinedLog();
        return false;
      }
      backend_.runFor(100);
    }
    return true;
  }
  void runWindowFor(std::uint64_t ms) {
    const auto until = backend_.elapsedMs() + ms;
    runUntil([&] { return backend_.elapsedMs() >= until; }, std::to_string(ms) + " ms of window time");
  }

  std::vector<std::string> log() const { return form_->Memo1.lines(); }
  std::string joinedLog() const {
    std::string all;
    for (const auto& l : log()) all += l + "\n";
    return all;
  }
  bool logged(const std::string& line) const {
    const auto l = log();
    return std::ranges::find(l, line) != l.end();
  }
  std::size_t countLogged(const std::string& line) const {
    const auto l = log();
    return static_cast<std::size_t>(std::ranges::count(l, line));
  }

  ui::headless::HeadlessBackend backend_{0};
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<TForm1> form_;
  fs::path documents_;
  std::unique_ptr<testsupport::DocumentsFolderOverride> documentsOverride_;
};

TEST_F(StandInService, TheStartLineNamesTheLibraryAndTheServiceAnswers) {
  EXPECT_EQ(installLine(), "PC/SC: winscard.dll");
}

TEST_F(StandInService, CardsPutOnOneAfterAnotherArePublishedOnceEachAsThePn532PathDoes) {
  startWindow();
  ASSERT_TRUE(runUntil([&] { return form_->caption() == PcscCaption(kSlot0); },
                       "the first reader listed is used"));
  EXPECT_TRUE(logged("PC/SC: Leser gefunden: " + kSlot0));
  EXPECT_TRUE(logged("PC/SC: Leser gefunden: " + kSlot1));
  EXPECT_TRUE(form_->Panel2.caption().empty());

  run("card 0 04A1B2C3");
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "3283263748"; }, "first card"));
  EXPECT_EQ(form_->Panel1.caption(), "04 A1 B2 C3");
  EXPECT_EQ(form_->ChipNumberText, "3283263748");
  EXPECT_EQ(backend_.clipboardWrites(), std::vector<std::string>{"3283263748"});
  EXPECT_EQ(form_->Button2.caption(), "Keine Excel Datei ausgewählt");
  EXPECT_FALSE(form_->Button2.enabled());
  const auto l = log();
  const auto arrived = std::ranges::find(l, "PC/SC: Karte aufgelegt: " + kSlot0);
  ASSERT_NE(arrived, l.end()) << joinedLog();
  ASSERT_GE(l.end() - arrived, 3);
  EXPECT_EQ(arrived[1], "HEX write ...  FF CA 00 00 00");
  EXPECT_EQ(arrived[2], "HEX read  ...  04 A1 B2 C3 90 00");

  run("remove 0");
  ASSERT_TRUE(runUntil([&] { return logged("PC/SC: Karte entfernt: " + kSlot0); }, "card removed"));
  EXPECT_EQ(form_->Panel2.caption(), "3283263748") << "the number waits until it is entered";

  form_->WorkbookPath = (documents_ / "list.xls").string();
  run("card 0 01000000");
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "1"; }, "second card"));
  EXPECT_EQ(form_->Panel1.caption(), "01 00 00 00");
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
  EXPECT_EQ(backend_.clipboardWrites(), (std::vector<std::string>{"3283263748", "1"}));

  // A card resting on the reader is read once, not at every tick.
  const DWORD commands = standIn().commandsReceived();
  runWindowFor(3000);
  EXPECT_EQ(backend_.clipboardWrites().size(), 2u);
  EXPECT_EQ(standIn().commandsReceived(), commands);
  EXPECT_EQ(commands, 2u) << "one GET DATA per card";
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
}

struct NoNumberCase {
  const char* name;
  const char* card;
  std::string readLine;
  std::string noteLine;
};

void PrintTo(const NoNumberCase& c, std::ostream* os) { *os << c.name; }

class StandInAnswers : public StandInService, public ::testing::WithParamInterface<NoNumberCase> {};

TEST_P(StandInAnswers, AnAnswerWithoutA4ByteUidGivesALogLineAndNoNumber) {
  startWindow();
  ASSERT_TRUE(runUntil([&] { return form_->caption() == PcscCaption(kSlot0); }, "reader"));
  run(std::string("card 0 ") + GetParam().card);
  ASSERT_TRUE(runUntil([&] { return logged(GetParam().noteLine); }, GetParam().noteLine));
  EXPECT_TRUE(logged(GetParam().readLine));
  EXPECT_TRUE(form_->Panel1.caption().empty());
  EXPECT_TRUE(form_->Panel2.caption().empty());
  EXPECT_TRUE(form_->ChipNumberText.empty());
  EXPECT_TRUE(backend_.clipboardWrites().empty());
  EXPECT_EQ(form_->Button2.caption(), "KEINE CHIP-NUMMER");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandInAnswers,
    ::testing::Values(
        NoNumberCase{"ErrorStatus", "answer 6A 81", "HEX read  ...  6A 81",
                     "PC/SC: die Karte nennt keine UID"},
        NoNumberCase{"SevenByteUid", "04112233445566", "HEX read  ...  04 11 22 33 44 55 66 90 00",
                     "PC/SC: UID mit 7 Bytes (04 11 22 33 44 55 66) ergibt keine Chip-Nummer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandInService, AReaderThatGoesAndComesBackIsUsedAgainAndItsCardRead) {
  startWindow();
  run("card 0 04A1B2C3");
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 1; }, "card read"));

  // Both readers unplugged, the card left where it lies: no reader, the absent caption.
  run("unplug 0");
  run("unplug 1");
  ASSERT_TRUE(runUntil([&] { return form_->caption() == kCaptionAbsent; }, "reader gone"));
  EXPECT_TRUE(logged("PC/SC: Leser entfernt: " + kSlot0));
  EXPECT_TRUE(logged("PC/SC: Leser entfernt: " + kSlot1));
  runWindowFor(2000);
  EXPECT_EQ(form_->caption(), kCaptionAbsent);
  EXPECT_EQ(countLogged("PC/SC: Leser gefunden: " + kSlot0), 1u);

  run("reader 0");
  run("reader 1");
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 2; },
                       "the card still on the reader read again"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
  EXPECT_EQ(countLogged("PC/SC: Leser gefunden: " + kSlot0), 2u);
}

TEST_F(StandInService, AServiceRestartIsFollowedOnItsOwn) {
  startWindow();
  run("card 0 04A1B2C3");
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 1; }, "card read"));

  run("stop");
  ASSERT_TRUE(runUntil([&] { return form_->caption() == kCaptionAbsent; }, "service gone"));
  EXPECT_TRUE(logged("PC/SC: Dienst beendet (0x8010001E)"));
  EXPECT_TRUE(logged("PC/SC: Leser entfernt: " + kSlot0));
  runWindowFor(2000);
  EXPECT_EQ(form_->caption(), kCaptionAbsent) << "no context while the service is away";

  run("start");
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 2; },
                       "the card read again after the restart"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
}

TEST_F(StandInService, AutomaticChoiceTakesTheReaderWithACard) {
  startWindow();
  run("card 1 01000000");
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "1"; }, "card on the second slot"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot1));
}

TEST_F(StandInService, APinnedReaderIsTheOnlyOneUsed) {
  startWindow("[PCSC]\nLeser=" + kSlot1 + "\n");
  ASSERT_TRUE(runUntil([&] { return form_->caption() == PcscCaption(kSlot1); }, "pinned reader"));
  run("card 0 04A1B2C3");
  ASSERT_TRUE(runUntil([&] { return logged("PC/SC: Karte aufgelegt: " + kSlot0); }, "card on slot 0"));
  EXPECT_TRUE(backend_.clipboardWrites().empty()) << "a card in another reader is not read";
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot1));

  run("card 1 01000000");
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "1"; }, "card on the pinned reader"));
}

TEST_F(StandInService, TheFt232AdapterComesFirstAndAPcscReaderServesOnceItIsGone) {
  auto& reader = sim::Simulator::instance();
  reader.setClock([this] { return backend_.elapsedMs(); },
                  [this](std::uint32_t ms) { backend_.advance(ms); });
  reader.reset();
  ASSERT_TRUE(device::setDriver(testsupport::simulatorDriverTable()));
  run("card 0 04A1B2C3");
  startWindow();
  runWindowFor(3000);
  EXPECT_EQ(form_->caption(), kCaptionPresent);
  for (const auto& line : log()) EXPECT_EQ(line.find("PC/SC"), std::string::npos) << line;
  EXPECT_TRUE(backend_.clipboardWrites().empty());
  EXPECT_EQ(standIn().commandsReceived(), 0u);

  reader.unplug();
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "3283263748"; },
                       "the PC/SC reader's card once the adapter is gone"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
}

}  // namespace
