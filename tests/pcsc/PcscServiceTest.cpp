// PC/SC readers through the real smart-card service: a private pcscd with the virtual reader
// driver vpcd, virtual cards from this program, and the window (headless, its timers in virtual
// time) bound to libpcsclite as the tool binds it. The service runs in real time, so every step
// waits for the condition it needs, with a generous deadline, never for a fixed time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "device/PcscApi.h"
#include "device/PcscSession.h"
#include "sim/Simulator.h"
#include "tests/pcsc/PrivatePcscd.h"
#include "tests/support/SimulatorDriver.h"
#include "tests/support/TestPlatform.h"
#include "ui/Application.h"
#include "ui/headless/HeadlessBackend.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kSlot0 = "Virtual PCD 00 00";
const std::string kSlot1 = "Virtual PCD 00 01";
const Bytes kUidA{0x04, 0xA1, 0xB2, 0xC3, 0x90, 0x00};
const Bytes kUidB{0x01, 0x00, 0x00, 0x00, 0x90, 0x00};

// Skips where the machine lacks the service; on CI, which installs it, that is a failure.
#define SKIP_WITHOUT_SERVICE()                                                                  \
  if (const std::string missing = pcsctest::whatIsMissing(); !missing.empty()) {                \
    if (testsupport::getEnv("CI")) FAIL() << "CI installs the smart-card service, but not " << missing; \
    GTEST_SKIP() << "no smart-card service here: " << missing;                                  \
  }

class PcscService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!pcsctest::whatIsMissing().empty()) return;
    pcsctest::socketPath();  // before libpcsclite first runs: it reads the socket path once
    installLine() = device::pcsc::installDefaultApi();
  }
  static std::string& installLine() {
    static std::string line;
    return line;
  }

  void SetUp() override {
    SKIP_WITHOUT_SERVICE();
    ASSERT_NE(device::pcsc::api(), nullptr) << installLine();
    documents_ = testsupport::freshTempFolder("chipreg-pcsc-docs");
    documentsOverride_ = std::make_unique<testsupport::DocumentsFolderOverride>(documents_);
    device::clearDriver();  // no FT232 adapter unless a test plugs the simulated one in
    service_ = std::make_unique<pcsctest::PrivatePcscd>();
    service_->start();
  }

  void TearDown() override {
    cards_.clear();
    form_.reset();
    app_.reset();
    service_.reset();
    sim::Simulator::instance().setClock(nullptr, nullptr);
    device::clearDriver();
    documentsOverride_.reset();
    std::error_code ec;
    if (!documents_.empty()) fs::remove_all(documents_, ec);
  }

  void startWindow(const std::string& configIni = {}) {
    if (!configIni.empty()) {
      fs::create_directories(documents_ / "chipreg");
      std::ofstream(documents_ / "chipreg" / "config.ini") << configIni;
    }
    app_ = std::make_unique<ui::Application>(backend_, "/opt/chipreg/chipreg");
    form_ = std::make_unique<TForm1>(*app_);
    app_->createForm(*form_);
  }

  // Runs the window (100 ms of its time per step) until `done` holds, for at most 30 s of real
  // time; the service and the cards move on in real time meanwhile.
  bool runUntil(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "not reached: " << what << "\nlog:\n" << joinedLog() << "\n"
                      << service_->log();
        return false;
      }
      backend_.runFor(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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

  void putCard(int slot, const Bytes& answer) {
    cards_.push_back(std::make_unique<pcsctest::VirtualCard>(
        static_cast<std::uint16_t>(service_->port() + slot), answer));
  }
  void removeCards() { cards_.clear(); }

  ui::headless::HeadlessBackend backend_{0};
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<pcsctest::PrivatePcscd> service_;
  std::vector<std::unique_ptr<pcsctest::VirtualCard>> cards_;
  fs::path documents_;
  std::unique_ptr<testsupport::DocumentsFolderOverride> documentsOverride_;
};

TEST_F(PcscService, CardsPutOnOneAfterAnotherArePublishedOnceEachAsThePn532PathDoes) {
  startWindow();
  ASSERT_TRUE(runUntil([&] { return form_->caption() == PcscCaption(kSlot0); },
                       "the first reader listed is used"));
  EXPECT_TRUE(logged("PC/SC: Leser gefunden: " + kSlot0));
  EXPECT_TRUE(logged("PC/SC: Leser gefunden: " + kSlot1));
  EXPECT_TRUE(form_->Panel2.caption().empty());

  putCard(0, kUidA);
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

  removeCards();
  ASSERT_TRUE(runUntil([&] { return logged("PC/SC: Karte entfernt: " + kSlot0); }, "card removed"));
  EXPECT_EQ(form_->Panel2.caption(), "3283263748") << "the number waits until it is entered";

  form_->WorkbookPath = (documents_ / "list.xls").string();
  putCard(0, kUidB);
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "1"; }, "second card"));
  EXPECT_EQ(form_->Panel1.caption(), "01 00 00 00");
  EXPECT_EQ(form_->Button2.caption(), "Nr: 1  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());

  // A card resting on the reader is read once, not at every tick.
  const std::size_t writes = backend_.clipboardWrites().size();
  const auto until = backend_.elapsedMs() + 3000;
  runUntil([&] { return backend_.elapsedMs() >= until; }, "three seconds of window time");
  EXPECT_EQ(backend_.clipboardWrites().size(), writes);
  EXPECT_EQ(cards_.back()->commands(), 1);
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
}

struct NoNumberCase {
  const char* name;
  Bytes answer;
  std::string readLine;
  std::string noteLine;
};

class PcscAnswers : public PcscService, public ::testing::WithParamInterface<NoNumberCase> {};

TEST_P(PcscAnswers, AnAnswerWithoutA4ByteUidGivesALogLineAndNoNumber) {
  startWindow();
  ASSERT_TRUE(runUntil([&] { return form_->caption() == PcscCaption(kSlot0); }, "reader"));
  putCard(0, GetParam().answer);
  ASSERT_TRUE(runUntil([&] { return logged(GetParam().noteLine); }, GetParam().noteLine));
  EXPECT_TRUE(logged(GetParam().readLine));
  EXPECT_TRUE(form_->Panel1.caption().empty());
  EXPECT_TRUE(form_->Panel2.caption().empty());
  EXPECT_TRUE(form_->ChipNumberText.empty());
  EXPECT_TRUE(backend_.clipboardWrites().empty());
  EXPECT_EQ(form_->Button2.caption(), "KEINE CHIP-NUMMER");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcscAnswers,
    ::testing::Values(
        NoNumberCase{"ErrorStatus", {0x6A, 0x81}, "HEX read  ...  6A 81",
                     "PC/SC: die Karte nennt keine UID"},
        NoNumberCase{"SevenByteUid",
                     {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x90, 0x00},
                     "HEX read  ...  04 11 22 33 44 55 66 90 00",
                     "PC/SC: UID mit 7 Bytes (04 11 22 33 44 55 66) ergibt keine Chip-Nummer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcscService, AReaderThatGoesAndComesBackIsUsedAgainAndItsCardRead) {
  startWindow();
  putCard(0, kUidA);
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 1; }, "card read"));

  // The service comes back without the reader: no reader, the absent caption, nothing read.
  service_->removeReader();
  ASSERT_TRUE(runUntil([&] { return form_->caption() == kCaptionAbsent; }, "reader gone"));
  EXPECT_TRUE(logged("PC/SC: Leser entfernt: " + kSlot0));
  EXPECT_TRUE(logged("PC/SC: Leser entfernt: " + kSlot1));
  const auto realEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  runUntil([&] { return std::chrono::steady_clock::now() > realEnd; }, "two seconds");
  EXPECT_EQ(form_->caption(), kCaptionAbsent);
  EXPECT_EQ(countLogged("PC/SC: Leser gefunden: " + kSlot0), 1u);

  service_->restoreReader();
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 2; },
                       "the card still on the reader read again"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
  EXPECT_EQ(countLogged("PC/SC: Leser gefunden: " + kSlot0), 2u);
}

TEST_F(PcscService, AServiceRestartIsFollowedOnItsOwn) {
  startWindow();
  putCard(0, kUidA);
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 1; }, "card read"));

  service_->stop();
  ASSERT_TRUE(runUntil([&] { return form_->caption() == kCaptionAbsent; }, "service gone"));
  EXPECT_TRUE(logged("PC/SC: Leser entfernt: " + kSlot0));

  service_->start();
  ASSERT_TRUE(runUntil([&] { return backend_.clipboardWrites().size() == 2; },
                       "the card read again after the restart"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
}

TEST_F(PcscService, AutomaticChoiceTakesTheReaderWithACard) {
  startWindow();
  putCard(1, kUidB);
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "1"; }, "card on the second slot"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot1));
}

TEST_F(PcscService, APinnedReaderIsTheOnlyOneUsed) {
  startWindow("[PCSC]\nLeser=" + kSlot1 + "\n");
  ASSERT_TRUE(runUntil([&] { return form_->caption() == PcscCaption(kSlot1); }, "pinned reader"));
  putCard(0, kUidA);
  ASSERT_TRUE(runUntil([&] { return logged("PC/SC: Karte aufgelegt: " + kSlot0); }, "card on slot 0"));
  EXPECT_TRUE(backend_.clipboardWrites().empty()) << "a card in another reader is not read";
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot1));

  putCard(1, kUidB);
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "1"; }, "card on the pinned reader"));
}

TEST_F(PcscService, TheFt232AdapterComesFirstAndAPcscReaderServesOnceItIsGone) {
  auto& reader = sim::Simulator::instance();
  reader.setClock([this] { return backend_.elapsedMs(); },
                  [this](std::uint32_t ms) { backend_.advance(ms); });
  reader.reset();
  ASSERT_TRUE(device::setDriver(testsupport::simulatorDriverTable()));
  putCard(0, kUidA);
  startWindow();
  // A few seconds of real time: the service has long reported the card by then.
  const auto realEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  runUntil([&] { return std::chrono::steady_clock::now() > realEnd; }, "three seconds");
  EXPECT_EQ(form_->caption(), kCaptionPresent);
  for (const auto& line : log()) EXPECT_EQ(line.find("PC/SC"), std::string::npos) << line;
  EXPECT_TRUE(backend_.clipboardWrites().empty());

  reader.unplug();
  ASSERT_TRUE(runUntil([&] { return form_->Panel2.caption() == "3283263748"; },
                       "the PC/SC reader's card once the adapter is gone"));
  EXPECT_EQ(form_->caption(), PcscCaption(kSlot0));
}

// The kernel's NFC driver holding a PN532 desk reader keeps it from the service: said once while
// no reader is listed.
TEST(PcscKernelDriver, NoReaderWhileTheKernelNfcDriverHoldsADeviceIsOneLine) {
  SKIP_WITHOUT_SERVICE();
  pcsctest::socketPath();
  if (!device::pcsc::api()) device::pcsc::installDefaultApi();
  ASSERT_NE(device::pcsc::api(), nullptr);
  pcsctest::PrivatePcscd service(false);
  service.start();

  const fs::path sysfs = testsupport::freshTempFolder("chipreg-pcsc-sysfs");
  const fs::path driver = sysfs / "bus" / "usb" / "drivers" / "pn533_usb";
  fs::create_directories(driver);
  fs::create_directories(sysfs / "devices" / "1-2:1.0");
  std::ofstream(driver / "bind");
  EXPECT_EQ(device::pcsc::kernelNfcDevices(sysfs), "") << "attributes are no devices";
  fs::create_directory_symlink(sysfs / "devices" / "1-2:1.0", driver / "1-2:1.0");
  EXPECT_EQ(device::pcsc::kernelNfcDevices(sysfs), "1-2:1.0");

  device::pcsc::Session session;
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The first looks may come before the service accepts clients.
  while (lines.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : session.poll(true, sysfs.string()).entries) lines.push_back(e.text);
    if (lines.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(lines.size(), 1u) << service.log();
  EXPECT_EQ(lines[0],
            "PC/SC: kein Leser, aber der Kernel-Treiber pn533_usb hält 1-2:1.0 (pn533_usb, pn533 "
            "und nfc sperren, dann übernimmt pcscd)");
  EXPECT_TRUE(session.poll(true, sysfs.string()).entries.empty()) << "said once";
  EXPECT_TRUE(session.reader().empty());
  session.close();
  fs::remove_all(sysfs);
}

}  // namespace
