// The polling cycle in virtual time: the headless window with the simulated reader behind the
// device operations (or the recording fake driver where exact answer bytes matter). Each test
// reads like a transcript: log lines, captions, panels, clipboard, button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "sim/Simulator.h"
#include "tests/device/FakeDriver.h"
#include "tests/support/TestPlatform.h"
#include "ui/Application.h"
#include "ui/headless/HeadlessBackend.h"

namespace {

namespace fs = std::filesystem;

// Every driver call goes to the simulator through these, so a test can see which calls the tool
// made and when (virtual ms).
struct DriverCall {
  std::string function;
  std::uint64_t atMs;
  std::vector<std::uint64_t> args;  // the numeric arguments after the handle, where kept
};
std::vector<DriverCall> gCalls;
ui::headless::HeadlessBackend* gBackend = nullptr;
// Queue queries still to fail with an I/O error while the simulated adapter stays attached and
// its handle open (an adapter that stops answering without being unplugged).
int gQueueFailures = 0;

void record(const char* name, std::vector<std::uint64_t> args = {}) {
  gCalls.push_back({name, gBackend ? gBackend->elapsedMs() : 0, std::move(args)});
}

device::DriverTable recordingSimulatorTable() {
  device::DriverTable t;
  t.open = [](int n, device::FtHandle* h) { record("FT_Open"); return sim::driverFunctions().open(n, h); };
  t.close = [](device::FtHandle h) { record("FT_Close"); return sim::driverFunctions().close(h); };
  t.resetDevice = [](device::FtHandle h) { record("FT_ResetDevice"); return sim::driverFunctions().resetDevice(h); };
  t.purge = [](device::FtHandle h, std::uint32_t m) { record(m == 1 ? "FT_Purge RX" : "FT_Purge TX"); return sim::driverFunctions().purge(h, m); };
  t.setBaudRate = [](device::FtHandle h, std::uint32_t b) { record("FT_SetBaudRate"); return sim::driverFunctions().setBaudRate(h, b); };
  t.setDataCharacteristics = [](device::FtHandle h, std::uint8_t w, std::uint8_t s, std::uint8_t p) {
    record("FT_SetDataCharacteristics");
    return sim::driverFunctions().setDataCharacteristics(h, w, s, p);
  };
  t.setTimeouts = [](device::FtHandle h, std::uint32_t r, std::uint32_t w) { record("FT_SetTimeouts", {r, w}); return sim::driverFunctions().setTimeouts(h, r, w); };
  t.getQueueStatus = [](device::FtHandle h, std::uint32_t* n) {
    record("FT_GetQueueStatus");
    if (gQueueFailures > 0) {
      --gQueueFailures;
      return device::FtStatus{device::kFtIoError};
    }
    return sim::driverFunctions().getQueueStatus(h, n);
  };
  t.write = [](device::FtHandle h, void* b, std::uint32_t n, std::uint32_t* w) { record("FT_Write"); return sim::driverFunctions().write(h, b, n, w); };
  t.read = [](device::FtHandle h, void* b, std::uint32_t n, std::uint32_t* r) { record("FT_Read"); return sim::driverFunctions().read(h, b, n, r); };
  return t;
}

std::size_t countCalls(const std::string& function) {
  std::size_t n = 0;
  for (const auto& c : gCalls) n += c.function == function;
  return n;
}

const std::string kWakeUpLine =
    "HEX write ...  55 55 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF 03 FD D4 14 01 17 01";
const std::string kListLine = "HEX write ...  00 00 FF 04 FC D4 4A 02 00 E0 00";
const std::string kFirmwareLine = "HEX write ...  00 00 FF 02 FE D4 02 28 00";
const std::string kCardReadLine =
    "HEX read  ...  00 00 FF 00 FF 00 00 00 FF 0C F4 D5 4B 01 01 00 04 08 04 04 A1 B2 C3 B4 00";

// Removes a folder with files a test made read-only (which Windows does not delete).
void removeFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
  fs::remove_all(folder);
}

class PollingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents_ = fs::temp_directory_path() /
                 ("chipreg-polling-" + std::to_string(testsupport::processId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    removeFolder(documents_);
    fs::create_directories(documents_);
    documentsOverride_ = std::make_unique<testsupport::DocumentsFolderOverride>(documents_);

    gCalls.clear();
    gQueueFailures = 0;
    gBackend = &backend_;
    auto& s = sim::Simulator::instance();
    s.setClock([this] { return backend_.elapsedMs(); }, [this](std::uint32_t ms) { backend_.advance(ms); });
    s.reset();
    device::fake::resetUsbDevice();
    ASSERT_TRUE(device::setDriver(recordingSimulatorTable()));
  }

  void TearDown() override {
    form_.reset();
    app_.reset();
    gBackend = nullptr;
    sim::Simulator::instance().setClock(nullptr, nullptr);
    device::clearDriver();
    documentsOverride_.reset();
    removeFolder(documents_);
  }

  // Creates the window (FormCreate runs: settings, serial parameters, timer start).
  void start(const std::string& configIni = {}) {
    if (!configIni.empty()) {
      fs::create_directories(documents_ / "chipreg");
      std::ofstream(documents_ / "chipreg" / "config.ini") << configIni;
    }
    app_ = std::make_unique<ui::Application>(backend_, "/opt/chipreg/chipreg");
    form_ = std::make_unique<TForm1>(*app_);
    app_->createForm(*form_);
  }

  std::vector<std::string> log() const { return form_->Memo1.lines(); }

  ui::headless::HeadlessBackend backend_{0};
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<TForm1> form_;
  fs::path documents_;
  std::unique_ptr<testsupport::DocumentsFolderOverride> documentsOverride_;
};

TEST_F(PollingTest, NoAdapterLogsNothingAndKeepsTryingToOpen) {
  sim::Simulator::instance().unplug();
  start();
  backend_.runFor(5500);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(form_->caption(), kCaptionAbsent);
  EXPECT_EQ(countCalls("FT_Open"), 5u);
  EXPECT_EQ(gCalls.size(), 5u) << "nothing but the open is tried";
}

TEST_F(PollingTest, ConnectTickLogsSixLinesSwitchesCaptionAndDoesNotPoll) {
  start();
  std::string captionInWait;
  backend_.after(1100, [&] { captionInWait = form_->caption(); });  // inside the tick's wait
  backend_.runFor(1200);  // first tick at 1000 ms with the default interval
  EXPECT_EQ(captionInWait, kCaptionAbsent) << "the caption changes only at the end";
  const std::vector<std::string> expected{
      "Open_USB_Device: 0", "Set_USB_Device_BaudRate: 0", "Set_USB_Device_DataCharacteristics: 0",
      "Reset_USB_Device: 0", "Set_USB_Device_TimeOuts: 0", kWakeUpLine};
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(form_->caption(), kCaptionPresent);
  EXPECT_EQ(countCalls("FT_GetQueueStatus"), 0u);
  EXPECT_EQ(countCalls("FT_Write"), 1u);
  const auto timeouts = std::find_if(gCalls.begin(), gCalls.end(),
                                     [](const DriverCall& c) { return c.function == "FT_SetTimeouts"; });
  ASSERT_NE(timeouts, gCalls.end());
  EXPECT_EQ(timeouts->args, (std::vector<std::uint64_t>{300, 300})) << "read, then write time-out";
  // The reply to the wake-up frame is dropped after the wait: receive, then transmit.
  ASSERT_GE(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[gCalls.size() - 2].function, "FT_Purge RX");
  EXPECT_EQ(gCalls.back().function, "FT_Purge TX");
  EXPECT_GE(gCalls.back().atMs - 1000, 150u);
}

TEST_F(PollingTest, CardIsLoggedShownCopiedAndOfferedWithTheCurrentRow) {
  sim::Simulator::instance().setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  start();
  form_->WorkbookPath = "/tmp/list.xls";
  form_->UpDown1.setPosition(7);
  backend_.runFor(2700);  // connect at 1000, poll at 2000

  const auto lines = log();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[6], kListLine);
  EXPECT_EQ(lines[7], kFirmwareLine);
  EXPECT_EQ(lines[8], kCardReadLine);
  EXPECT_EQ(form_->Panel1.caption(), "04 A1 B2 C3");
  EXPECT_EQ(form_->Panel2.caption(), "3283263748");
  EXPECT_EQ(form_->ChipNumberText, "3283263748");
  EXPECT_EQ(backend_.clipboardWrites(), std::vector<std::string>{"3283263748"});
  EXPECT_EQ(form_->Button2.caption(), "Nr: 7  EINTRAGEN");
  EXPECT_TRUE(form_->Button2.enabled());
}

TEST_F(PollingTest, CardBeforeAnyWorkbookLeavesTheButtonDisabled) {
  sim::Simulator::instance().setCards({{{0x01, 0x00, 0x00, 0x00}, false}});
  start();
  backend_.runFor(2700);
  EXPECT_EQ(form_->Panel2.caption(), "1");
  EXPECT_EQ(form_->Button2.caption(), "Keine Excel Datei ausgewählt");
  EXPECT_FALSE(form_->Button2.enabled());
}

TEST_F(PollingTest, SameChipTwiceIsPublishedTwice) {
  sim::Simulator::instance().setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  start();
  form_->WorkbookPath = "/tmp/list.xls";
  backend_.runFor(2700);
  form_->UpDown1.setPosition(8);  // the caption takes the row current at each read
  backend_.runFor(1000);
  EXPECT_EQ(log().size(), 12u);
  EXPECT_EQ(backend_.clipboardWrites(), (std::vector<std::string>{"3283263748", "3283263748"}));
  EXPECT_EQ(form_->Button2.caption(), "Nr: 8  EINTRAGEN");
}

TEST_F(PollingTest, ReadWithoutCardLogsNothingAndKeepsTheLastChip) {
  auto& s = sim::Simulator::instance();
  s.setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  start();
  backend_.runFor(2700);
  ASSERT_EQ(form_->Panel2.caption(), "3283263748");
  s.removeCards();
  const auto before = countCalls("FT_Write");
  backend_.runFor(3000);
  EXPECT_EQ(countCalls("FT_Write"), before + 6) << "both frames are still sent each tick";
  EXPECT_EQ(log().size(), 9u) << "a short read logs nothing";
  EXPECT_EQ(form_->Panel1.caption(), "04 A1 B2 C3");
  EXPECT_EQ(form_->Panel2.caption(), "3283263748");
  EXPECT_EQ(form_->ChipNumberText, "3283263748");
}

TEST_F(PollingTest, PollWaitsBetweenFramesAndPurgesBeforeTheFirst) {
  start();
  backend_.runFor(2700);
  // The poll tick at 2000: queue query, purge, list frame, 150 ms, firmware frame, 150 ms, read.
  std::vector<DriverCall> poll;
  for (const auto& c : gCalls)
    if (c.atMs >= 2000) poll.push_back(c);
  ASSERT_EQ(poll.size(), 5u);
  EXPECT_EQ(poll[0].function, "FT_GetQueueStatus");
  EXPECT_EQ(poll[1].function, "FT_Purge RX");
  EXPECT_EQ(poll[2].function, "FT_Write");
  EXPECT_EQ(poll[3].function, "FT_Write");
  EXPECT_EQ(poll[4].function, "FT_Read");
  EXPECT_GE(poll[3].atMs - poll[2].atMs, 150u);
  EXPECT_GE(poll[4].atMs - poll[3].atMs, 150u);
}

// Cards and line conditions that make the reader's answer longer than 25 bytes, late, or shifted:
// over many ticks no published number may be one that no card in the field has.
struct FieldCase {
  const char* name;
  const char* script;                 // simulator script, times from the simulator's start
  std::set<std::string> allowed;      // chip numbers of 4-byte cards in the field
  bool expectSome;                    // a valid number must get through at least once
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class PollingFieldTest : public PollingTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(PollingFieldTest, NeverPublishesANumberNoCardHas) {
  const FieldCase& c = GetParam();
  ASSERT_TRUE(sim::Simulator::instance().loadScript(c.script).empty());
  start();
  backend_.runFor(20000);
  for (const auto& number : backend_.clipboardWrites())
    EXPECT_TRUE(c.allowed.count(number)) << "published " << number;
  if (c.expectSome) {
    EXPECT_FALSE(backend_.clipboardWrites().empty());
  } else {
    EXPECT_TRUE(backend_.clipboardWrites().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Field, PollingFieldTest,
    ::testing::Values(
        FieldCase{"SevenByteUid", "0 card 047BCB51962280\n", {}, false},
        FieldCase{"SevenByteUidWithAts", "0 card 047368A2C72280+ats\n", {}, false},
        FieldCase{"TwoCards", "0 card 04A1B2C3,11223344\n", {"3283263748", "1144201745"}, true},
        FieldCase{"FourByteWithAts", "0 card 08112233+ats\n", {"857870600"}, true},
        FieldCase{"LateAnswers", "0 card 04A1B2C3\n1.5 late 400\n3.5 late 400\n5.5 late 250\n",
                  {"3283263748"}, true},
        FieldCase{"Noise", "0 card 04A1B2C3\n2.05 noise 00FF\n3.1 noise 0000FF00FF00\n"
                  "4.2 noise D54B0101\n",
                  {"3283263748"}, true},
        FieldCase{"CardsComingAndGoing",
                  "0 card 047BCB51962280\n2.5 card 04A1B2C3\n4.5 remove\n6.5 card 047BCB51962280\n"
                  "8.5 card 11223344\n10.5 remove\n",
                  {"3283263748", "1144201745"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Exact answer bytes through the recording fake driver: what is logged and what is published.
struct AnswerCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t lines;  // log lines of the poll tick
  const char* published;  // chip number, or empty for none
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class PollingAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

std::vector<std::uint8_t> cardAnswer(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  std::vector<std::uint8_t> a{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x0C, 0xF4,
                              0xD5, 0x4B, 0x01, 0x01, 0x00, 0x04, 0x08, 0x04, b0,   b1,   b2, b3};
  std::uint8_t sum = 0;
  for (std::size_t i = 11; i < a.size(); ++i) sum = static_cast<std::uint8_t>(sum + a[i]);
  a.push_back(static_cast<std::uint8_t>(0x100 - sum));
  a.push_back(0x00);
  return a;
}

TEST_P(PollingAnswerTest, LogsAndPublishesByTheAcceptanceRule) {
  const AnswerCase& c = GetParam();
  const testsupport::DocumentsFolderOverride documents(fs::temp_directory_path());
  device::fake::installFakeDriver();
  device::fake::resetUsbDevice();
  ui::headless::HeadlessBackend backend;
  ui::Application app(backend, "/opt/chipreg/chipreg-answer-test");
  TForm1 form(app);
  app.createForm(form);
  backend.runFor(1200);  // connect
  ASSERT_EQ(form.Memo1.lines().size(), 6u);
  device::fake::fakeDriver().pendingRead = c.bytes;
  backend.runFor(1000);  // poll
  EXPECT_EQ(form.Memo1.lines().size(), 6 + c.lines);
  EXPECT_EQ(form.Panel2.caption(), c.published);
  EXPECT_EQ(form.ChipNumberText, c.published);
  if (*c.published) {
    EXPECT_EQ(backend.clipboardWrites(), std::vector<std::string>{c.published});
  } else {
    EXPECT_TRUE(backend.clipboardWrites().empty());
  }
  device::clearDriver();
}

std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> b, std::size_t i, std::uint8_t v) {
  b[i] = v;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PollingAnswerTest,
    ::testing::Values(
        AnswerCase{"OneCard", cardAnswer(0x04, 0xA1, 0xB2, 0xC3), 3, "3283263748"},
        AnswerCase{"ChecksumFF", cardAnswer(0x00, 0x00, 0x00, 0xCF), 3, "3472883712"},
        AnswerCase{"Byte23FFAfterStaleAnswer", withByte(cardAnswer(1, 2, 3, 4), 23, 0xFF), 3, ""},
        AnswerCase{"ShiftedByOneByte", [] {
                     auto a = cardAnswer(1, 2, 3, 4);
                     a.insert(a.begin(), 0x00);
                     a.pop_back();
                     return a;
                   }(), 3, ""},
        AnswerCase{"ShortRead", std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}, 0, ""},
        AnswerCase{"TwentySixBytesTakesTwentyFive", [] {
                     auto a = cardAnswer(0xFF, 0xFF, 0xFF, 0xFF);
                     a.push_back(0x55);
                     return a;
                   }(), 3, "4294967295"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollingTest, UnplugShowsAbsentCaptionAndReplugConnectsAgain) {
  auto& s = sim::Simulator::instance();
  start();
  backend_.runFor(1500);
  ASSERT_EQ(form_->caption(), kCaptionPresent);
  s.unplug();
  backend_.runFor(1000);  // the poll tick at 2000 finds the adapter gone
  EXPECT_EQ(form_->caption(), kCaptionAbsent);
  EXPECT_EQ(log().size(), 6u);
  EXPECT_EQ(countCalls("FT_Close"), 1u) << "the lost handle is released";
  backend_.runFor(2000);
  EXPECT_EQ(log().size(), 6u);
  s.plug();
  backend_.runFor(1500);
  EXPECT_EQ(form_->caption(), kCaptionPresent);
  EXPECT_EQ(log().size(), 12u);
  EXPECT_EQ(log()[6], "Open_USB_Device: 0");
}

// An adapter that stops answering while it stays attached: its handle is released, so the driver
// lets a later tick open it again (a handle still held makes the open fail as "in use").
TEST_F(PollingTest, FailedQueueQueryReleasesTheHandleSoALaterTickReconnects) {
  start();
  backend_.runFor(1500);
  ASSERT_EQ(form_->caption(), kCaptionPresent);
  gQueueFailures = 1;
  backend_.runFor(1000);  // the poll tick at 2000
  EXPECT_EQ(form_->caption(), kCaptionAbsent);
  EXPECT_EQ(log().size(), 6u);
  backend_.runFor(1000);  // the tick at 3000
  EXPECT_EQ(form_->caption(), kCaptionPresent);
  ASSERT_EQ(log().size(), 12u);
  EXPECT_EQ(log()[6], "Open_USB_Device: 0");
  EXPECT_EQ(sim::Simulator::instance().openHandleCount(), 1);
}

// A tick nested in a poll tick's wait (here while the workbook chooser is open) finds the adapter
// gone and releases the handle; the waiting tick then ends without another device call.
TEST_F(PollingTest, TickResumingAfterANestedTickLostTheAdapterMakesNoDeviceCall) {
  start();
  backend_.runFor(1500);                              // connected at 1000
  backend_.answerNextFileDialog(std::nullopt, 1500);  // open from 2100 to 3600
  backend_.clickAfter(600, form_->Button1);           // inside the first wait of the tick at 2000
  backend_.after(1400, [] { gQueueFailures = 1; });   // the nested tick at 3000 fails its query
  backend_.runFor(2600);                              // up to 4100
  std::vector<std::string> fromNested;
  for (const auto& c : gCalls)
    if (c.atMs >= 3000) fromNested.push_back(c.function);
  EXPECT_EQ(fromNested, (std::vector<std::string>{"FT_GetQueueStatus", "FT_Close", "FT_Open",
                                                   "FT_SetBaudRate", "FT_SetDataCharacteristics",
                                                   "FT_ResetDevice", "FT_SetTimeouts", "FT_Write",
                                                   "FT_Purge RX", "FT_Purge TX"}))
      << "after the release only the tick at 4000 reaches the driver, to connect again";
}

// FT_Close calls over a run, by how the adapter stands when the window closes: a handle is
// released once, never one that was not opened or is released already.
struct CloseCase {
  const char* name;
  bool attached;            // adapter attached at start
  bool unplugAfterConnect;  // unplugged at 1500, so the tick at 2000 finds it gone
  std::size_t closes;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class PollingCloseTest : public PollingTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PollingCloseTest, ReleasesOnlyAnOpenHandle) {
  const CloseCase& c = GetParam();
  auto& s = sim::Simulator::instance();
  if (!c.attached) s.unplug();
  start();
  backend_.runFor(1500);
  if (c.unplugAfterConnect) s.unplug();
  backend_.runFor(1000);
  ASSERT_TRUE(form_->close());
  EXPECT_EQ(countCalls("FT_Close"), c.closes);
  EXPECT_TRUE(fs::exists(documents_ / "chipreg" / "config.ini")) << "the settings are written";
}

INSTANTIATE_TEST_SUITE_P(Close, PollingCloseTest,
                         ::testing::Values(CloseCase{"NeverConnected", false, false, 0},
                                           CloseCase{"Connected", true, false, 1},
                                           CloseCase{"LostBeforeTheClose", true, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollingTest, CloseDuringTheConnectWaitEndsTheTickWithoutPurgeOrCaption) {
  start();
  backend_.closeAfter(1100, *form_);  // the connect tick at 1000 waits until 1150
  backend_.runFor(2000);
  for (const auto& b : backend_.boxes()) ADD_FAILURE() << b.text;
  ASSERT_TRUE(form_->closed());
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls.back().function, "FT_Close") << "no purge after the close";
  EXPECT_EQ(form_->caption(), kCaptionAbsent);
}

// The settings cannot be written (their folder is gone): the window stays open after the error
// box and the tool keeps working. The adapter was released, so the caption says absent until a
// tick by the interval rule connects again.
struct FailedCloseCase {
  const char* name;
  const char* ini;
  std::uint32_t closeAtMs;
  std::optional<std::uint64_t> reconnectAtMs;  // nothing: no interval selected, no tick
};

void PrintTo(const FailedCloseCase& c, std::ostream* os) { *os << c.name; }

class PollingFailedCloseTest : public PollingTest,
                               public ::testing::WithParamInterface<FailedCloseCase> {};

TEST_P(PollingFailedCloseTest, PollingResumesWithTheTruthInTheCaption) {
  const FailedCloseCase& c = GetParam();
  start(c.ini);
  fs::remove_all(documents_ / "chipreg");
  backend_.closeAfter(c.closeAtMs, *form_);
  backend_.runFor(c.closeAtMs + 100);
  ASSERT_FALSE(form_->closed());
  ASSERT_EQ(backend_.boxes().size(), 1u);
  EXPECT_EQ(backend_.boxes()[0].text.rfind("In ", 0), 0u) << backend_.boxes()[0].text;
  EXPECT_FALSE(form_->DeviceConnected);
  EXPECT_EQ(form_->caption(), kCaptionAbsent);

  backend_.runFor(10000);
  std::vector<DriverCall> fromClose;
  for (const auto& call : gCalls)
    if (call.atMs >= c.closeAtMs) fromClose.push_back(call);
  if (c.reconnectAtMs) {
    ASSERT_GE(fromClose.size(), 2u);
    EXPECT_EQ(fromClose[0].function, "FT_Close");
    EXPECT_EQ(fromClose[1].function, "FT_Open") << "nothing between the release and the reconnect";
    EXPECT_EQ(fromClose[1].atMs, *c.reconnectAtMs);
    EXPECT_EQ(form_->caption(), kCaptionPresent);
  } else {
    EXPECT_TRUE(fromClose.empty());
    EXPECT_FALSE(form_->Timer1.running());
  }
}

INSTANTIATE_TEST_SUITE_P(
    FailedClose, PollingFailedCloseTest,
    ::testing::Values(FailedCloseCase{"Connected", "", 1500, 2500},
                      FailedCloseCase{"InTheConnectWait", "", 1100, 2100},
                      FailedCloseCase{"ThreeSecondInterval", "[TIMER]\nIntervall=2\n", 3500, 6500},
                      FailedCloseCase{"NoIntervalSelected", "[TIMER]\nIntervall=7\n", 1500, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollingTest, TicksDoNothingWhileTheWindowIsDragged) {
  start();
  backend_.runFor(1500);  // connected
  const auto before = gCalls.size();
  backend_.beginDragAfter(0, *form_);
  backend_.endDragAfter(4000, *form_);
  backend_.runFor(3900);
  EXPECT_EQ(gCalls.size(), before);
  backend_.runFor(1200);
  EXPECT_GT(gCalls.size(), before) << "polling resumes after the drag";
}

TEST_F(PollingTest, DragDuringAWaitLetsTheSuspendedTickFinishAfterwards) {
  sim::Simulator::instance().setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  start();
  backend_.runFor(1500);
  backend_.beginDragAfter(600, *form_);  // 2100: inside the poll tick's first wait
  backend_.endDragAfter(2500, *form_);   // 4000
  backend_.runFor(1000);
  EXPECT_EQ(form_->Panel2.caption(), "3283263748") << "the suspended tick completes";
  const auto reads = countCalls("FT_Read");
  backend_.runFor(1400);  // ticks at 3000 and 4000 fall into the drag
  EXPECT_EQ(countCalls("FT_Read"), reads);
}

TEST_F(PollingTest, IntervalChangeRestartsThePeriod) {
  start();
  backend_.runFor(1500);  // connected at 1000
  backend_.selectAfter(300, form_->ComboBox2, 2);  // at 1800: "3 Sekunden"
  backend_.runFor(4200);                           // up to 5700
  std::vector<std::uint64_t> queries;
  for (const auto& c : gCalls)
    if (c.function == "FT_GetQueueStatus") queries.push_back(c.atMs);
  EXPECT_EQ(queries, std::vector<std::uint64_t>{4800});
  // The same entry again restarts the period too.
  backend_.selectAfter(1000, form_->ComboBox2, 2);  // at 6700
  backend_.runFor(5000);                            // up to 10700
  queries.clear();
  for (const auto& c : gCalls)
    if (c.function == "FT_GetQueueStatus") queries.push_back(c.atMs);
  EXPECT_EQ(queries, (std::vector<std::uint64_t>{4800, 9700}));
}

TEST_F(PollingTest, IntervalIndexFromSettingsSetsTheFirstTick) {
  start("[TIMER]\nIntervall=3\n");
  EXPECT_EQ(form_->ComboBox2.itemIndex(), 3);
  backend_.runFor(3999);
  EXPECT_EQ(countCalls("FT_Open"), 0u);
  backend_.runFor(1);
  EXPECT_EQ(countCalls("FT_Open"), 1u);
}

TEST_F(PollingTest, NoIntervalSelectedMeansNoPollingUntilOneIsChosen) {
  start("[TIMER]\nIntervall=7\n");
  EXPECT_EQ(form_->ComboBox2.itemIndex(), -1);
  backend_.runFor(10000);
  EXPECT_TRUE(gCalls.empty());
  backend_.selectAfter(0, form_->ComboBox2, 0);
  backend_.runFor(1000);
  EXPECT_EQ(countCalls("FT_Open"), 1u);
}

TEST_F(PollingTest, CloseDuringAWaitClosesOnceAndTheTickMakesNoFurtherCall) {
  start();
  backend_.runFor(1500);
  backend_.closeAfter(600, *form_);  // at 2100, inside the poll tick's first wait
  backend_.runFor(3000);
  for (const auto& b : backend_.boxes()) ADD_FAILURE() << b.text;
  EXPECT_TRUE(form_->closed());
  EXPECT_EQ(countCalls("FT_Close"), 1u);
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls.back().function, "FT_Close") << "no device call after the close";
  EXPECT_EQ(countCalls("FT_Read"), 0u);
}

TEST_F(PollingTest, RepeatedCloseWithUnwritableSettingsReleasesTheAdapterOnce) {
  start("[WINDOW]\nLeft=5\n");
  fs::permissions(documents_ / "chipreg" / "config.ini", fs::perms::owner_read);
  backend_.runFor(1500);  // connected
  backend_.closeAfter(1000, *form_);
  backend_.closeAfter(2000, *form_);
  backend_.runFor(3000);
  EXPECT_FALSE(form_->closed());
  EXPECT_EQ(backend_.boxes().size(), 2u);
  EXPECT_EQ(countCalls("FT_Close"), 1u);
}

TEST_F(PollingTest, IntervalChangeDuringAWaitDoesNotDisturbTheTick) {
  sim::Simulator::instance().setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  start();
  backend_.runFor(1500);
  backend_.selectAfter(600, form_->ComboBox2, 1);  // at 2100, inside the poll tick's first wait
  backend_.runFor(1000);
  EXPECT_EQ(form_->Panel2.caption(), "3283263748");
  EXPECT_EQ(log().size(), 9u);
}

TEST_F(PollingTest, ClipboardFailureIsShownAndEndsTheTickAfterThePanels) {
  sim::Simulator::instance().setCards({{{0x04, 0xA1, 0xB2, 0xC3}, false}});
  start();
  form_->WorkbookPath = "/tmp/list.xls";
  backend_.failClipboard("Zugriff verweigert");
  backend_.runFor(2700);
  EXPECT_EQ(form_->Panel1.caption(), "04 A1 B2 C3");
  EXPECT_EQ(form_->Panel2.caption(), "3283263748");
  EXPECT_EQ(form_->ChipNumberText, "3283263748");
  ASSERT_EQ(backend_.boxes().size(), 1u);
  EXPECT_EQ(backend_.boxes()[0].text, "Zwischenablage Zugriff verweigert kann nicht geöffnet werden.");
  EXPECT_EQ(backend_.boxes()[0].caption, "chipreg");
  EXPECT_EQ(form_->Button2.caption(), "KEINE CHIP-NUMMER") << "the button is not updated";
  EXPECT_FALSE(form_->Button2.enabled());
  backend_.runFor(3000);
  EXPECT_EQ(form_->caption(), kCaptionPresent) << "polling goes on";
}

TEST_F(PollingTest, DelayWithMessagesWaitsAcrossTheTickCountWrap) {
  ui::headless::HeadlessBackend wrapping(0xFFFFFF00u);
  ui::Application app(wrapping, "/opt/chipreg/chipreg");
  TForm1 form(app);
  int ran = 0;
  wrapping.after(100, [&] { ++ran; });
  wrapping.after(400, [&] { ++ran; });
  const auto t0 = wrapping.elapsedMs();
  form.DelayWithMessages(300);  // crosses 2^32 at 256 ms
  EXPECT_GE(wrapping.elapsedMs() - t0, 300u);
  EXPECT_LT(wrapping.elapsedMs() - t0, 400u);
  EXPECT_EQ(ran, 1) << "messages inside the wait are dispatched, later ones not";
  const auto t1 = wrapping.elapsedMs();
  form.DelayWithMessages(0);
  EXPECT_EQ(wrapping.elapsedMs(), t1);
}

}  // namespace
