// The session's bookkeeping against a scripted service table, for what the real service with its
// virtual reader cannot show: a reader leaving the list while the service runs, and a card taken
// off and put back between two looks (only the service's event counter tells).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/PcscApi.h"
#include "device/PcscSession.h"

namespace {

namespace pc = device::pcsc;

struct FakeService {
  std::vector<std::string> readers;
  std::map<std::string, pc::Dword> states;  // event state per reader
  int reads = 0;
};
FakeService gService;

pc::Api fakeApi() {
  pc::Api a;
  a.establishContext = [](pc::Dword, const void*, const void*, pc::Context* c) -> pc::Long {
    *c = 1;
    return 0;
  };
  a.releaseContext = [](pc::Context) -> pc::Long { return 0; };
  a.listReaders = [](pc::Context, const char*, char* out, pc::Dword* length) -> pc::Long {
    std::string multi;
    for (const auto& r : gService.readers) multi += r + '\0';
    multi += '\0';
    if (out) std::memcpy(out, multi.data(), std::min<std::size_t>(*length, multi.size()));
    *length = static_cast<pc::Dword>(multi.size());
    return 0;
  };
  a.getStatusChange = [](pc::Context, pc::Dword, pc::ReaderState* s, pc::Dword n) -> pc::Long {
    for (pc::Dword i = 0; i < n; ++i) s[i].eventState = gService.states[s[i].reader] | pc::kStateChanged;
    return 0;
  };
  a.connect = [](pc::Context, const char*, pc::Dword, pc::Dword, pc::CardHandle* h,
                 pc::Dword* p) -> pc::Long {
    *h = 7;
    *p = pc::kProtocolT1;
    return 0;
  };
  a.disconnect = [](pc::CardHandle, pc::Dword) -> pc::Long { return 0; };
  a.transmit = [](pc::CardHandle, const pc::IoRequest*, const unsigned char*, pc::Dword,
                  pc::IoRequest*, unsigned char* out, pc::Dword* length) -> pc::Long {
    ++gService.reads;
    const unsigned char answer[] = {0x04, 0xA1, 0xB2, 0xC3, 0x90, 0x00};
    std::memcpy(out, answer, sizeof answer);
    *length = sizeof answer;
    return 0;
  };
  a.cancel = [](pc::Context) -> pc::Long { return 0; };
  return a;
}

std::vector<std::string> texts(const pc::Step& step) {
  std::vector<std::string> out;
  for (const auto& e : step.entries)
    if (e.kind == pc::Entry::Kind::Text) out.push_back(e.text);
  return out;
}

constexpr pc::Dword kCard = pc::kStatePresent;
constexpr pc::Dword kEmpty = pc::kStateEmpty;
pc::Dword withCount(pc::Dword state, pc::Dword count) { return state | count << pc::kEventCountShift; }

class PcscSession : public ::testing::Test {
 protected:
  void SetUp() override {
    gService = {};
    ASSERT_TRUE(pc::setApi(fakeApi()));
  }
  void TearDown() override {
    session_.close();
    pc::clearApi();
  }
  pc::Session session_;
};

TEST_F(PcscSession, AReaderLeavingTheListIsLoggedAndTheNextOneTakesOver) {
  gService.readers = {"A", "B"};
  gService.states = {{"A", kEmpty}, {"B", kEmpty}};
  EXPECT_EQ(texts(session_.poll(true)),
            (std::vector<std::string>{"PC/SC: Leser gefunden: A", "PC/SC: Leser gefunden: B"}));
  EXPECT_EQ(session_.reader(), "A");

  gService.readers = {"B"};
  EXPECT_EQ(texts(session_.poll(true)), std::vector<std::string>{"PC/SC: Leser entfernt: A"});
  EXPECT_EQ(session_.reader(), "B");

  gService.readers = {};
  EXPECT_EQ(texts(session_.poll(true, "/nonexistent")),
            std::vector<std::string>{"PC/SC: Leser entfernt: B"});
  EXPECT_EQ(session_.reader(), "");
  EXPECT_FALSE(session_.hasReaders());
}

TEST_F(PcscSession, ACardTakenOffAndPutBackBetweenTwoLooksIsReadAgain) {
  gService.readers = {"A"};
  gService.states = {{"A", withCount(kCard, 1)}};
  ASSERT_TRUE(session_.poll(true).uid);
  EXPECT_FALSE(session_.poll(false).uid) << "the same card resting: not read again";

  gService.states["A"] = withCount(kCard, 3);  // removed and inserted since the last look
  const pc::Step step = session_.poll(false);
  EXPECT_EQ(texts(step), (std::vector<std::string>{"PC/SC: Karte entfernt: A",
                                                   "PC/SC: Karte aufgelegt: A"}));
  ASSERT_TRUE(step.uid);
  EXPECT_EQ(*step.uid, (std::vector<std::uint8_t>{0x04, 0xA1, 0xB2, 0xC3}));
  EXPECT_EQ(gService.reads, 2);
}

}  // namespace
