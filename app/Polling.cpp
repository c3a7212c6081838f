// The polling cycle: the timer tick that connects to the adapter or polls the reader, the wait
// that keeps the window responsive, the drag pause and the interval change.
#include <algorithm>
#include <span>
#include <string>

#include "app/Unit1.h"
#include "device/D2XXUnit.h"
#include "device/PcscApi.h"
#include "reader/Answer.h"
#include "reader/DSSPI.h"
#include "reader/Frames.h"
#include "reader/LogLines.h"

namespace {

constexpr std::uint32_t kFrameWaitMs = 150;
constexpr std::uint32_t kReadTimeoutMs = 300;
constexpr std::uint32_t kWriteTimeoutMs = 300;
constexpr std::int32_t kAnswerLength = static_cast<std::int32_t>(reader::kAnswerLength);

// Puts a frame at the start of WriteBuffer and writes exactly its length; returns the count the
// driver reported. The frame is copied right before the write, so a tick nested in a wait never
// changes the bytes an outer tick sends.
template <std::size_t N>
std::int32_t writeFrame(std::span<const std::uint8_t, N> frame) {
  std::ranges::copy(frame, device::UsbDevice.WriteBuffer.begin());
  return device::Write_USB_Device(static_cast<std::int32_t>(N));
}

std::string writeLine(std::int32_t count) {
  return reader::FormatWriteLine(device::UsbDevice.WriteBuffer, count);
}

// A tick that resumes from a wait must not reach the driver with a handle released meanwhile.
// Every release clears DeviceConnected: FormClose (which also disables the timer; a close that
// fails enables it again) and a nested tick that found the adapter gone. A nested tick that has
// connected again since holds a fresh handle, which the resumed tick may use.
bool tickCancelled(const TForm1& form) { return !form.Timer1.enabled() || !form.DeviceConnected; }

void connectSequence(TForm1& f);
void pollSequence(TForm1& f);
void publishAnswer(TForm1& f, const reader::Answer& answer);

}  // namespace

std::string PcscCaption(const std::string& reader) { return reader + " - Gerät vorhanden ..."; }

void TForm1::Timer1Timer() {
  if (WindowMoving) return;
  if (!DeviceConnected)
    connectSequence(*this);
  else
    pollSequence(*this);
}

namespace {

void connectSequence(TForm1& f) {
  f.PollResult = device::Open_USB_Device();
  if (f.PollResult != 0) {
    // No FT232 adapter: a PC/SC reader of the system's smart-card service may serve instead.
    f.PcscLook(true);
    return;
  }
  // The FT232 adapter comes first: a PC/SC reader in use is left.
  f.PcscTimer.setEnabled(false);
  f.Pcsc.close();
  f.DeviceConnected = true;
  f.Memo1.appendLine("Open_USB_Device: " + std::to_string(f.PollResult));

  f.PollResult = device::Set_USB_Device_BaudRate();
  f.Memo1.appendLine("Set_USB_Device_BaudRate: " + std::to_string(f.PollResult));
  f.PollResult = device::Set_USB_Device_DataCharacteristics();
  f.Memo1.appendLine("Set_USB_Device_DataCharacteristics: " + std::to_string(f.PollResult));
  f.PollResult = device::Reset_USB_Device();
  f.Memo1.appendLine("Reset_USB_Device: " + std::to_string(f.PollResult));
  f.PollResult = device::Set_USB_Device_TimeOuts(kReadTimeoutMs, kWriteTimeoutMs);
  f.Memo1.appendLine("Set_USB_Device_TimeOuts: " + std::to_string(f.PollResult));

  f.SendConnectFrame();
  if (tickCancelled(f)) return;
  f.setCaption(kCaptionPresent);
}

void pollSequence(TForm1& f) {
  f.PollResult = device::Query_USB_Device_Queue();
  if (f.PollResult != 0) {
    // The adapter has gone or no longer answers. Release the handle first: a driver that still
    // holds the device open for it refuses the next open as long as the adapter stays attached.
    // The next tick opens it again.
    device::Close_USB_Device();
    f.DeviceConnected = false;
    f.setCaption(kCaptionAbsent);
    return;
  }

  // Bytes left from an earlier exchange (a longer answer's tail, an answer after a time-out,
  // line noise) would come first in this read and shift the answer; drop them.
  device::Purge_USB_Device_RX();

  f.SendPollFrames();
  if (tickCancelled(f)) return;

  f.BytesRead = device::Read_USB_Device(kAnswerLength);
  if (f.BytesRead != kAnswerLength) {
    f.ChipGone();
    return;
  }

  f.Memo1.appendLine(f.PollWriteLine1);
  f.Memo1.appendLine(f.PollWriteLine2);
  f.Memo1.appendLine(reader::FormatReadLine(device::UsbDevice.ReadBuffer, f.BytesRead));

  const auto answer = reader::decodeAnswer(
      std::span<const std::uint8_t, reader::kAnswerLength>(device::UsbDevice.ReadBuffer.data(),
                                                           reader::kAnswerLength));
  if (answer)
    publishAnswer(f, *answer);
  else
    f.ChipGone();
}

void publishAnswer(TForm1& f, const reader::Answer& answer) {
  f.Panel1.setCaption(answer.UidDisplayText);
  f.ChipNumberText = answer.ChipNumberText;
  f.Panel2.setCaption(f.ChipNumberText);
  // A clipboard failure raises here and ends the tick; the panels are already set.
  f.application().setClipboardText(f.ChipNumberText);
  if (!f.WorkbookPath.empty()) {
    f.Button2.setCaption(EntryCaption(f.UpDown1.position()));
    f.Button2.setEnabled(true);
  } else {
    f.Button2.setCaption("Keine Excel Datei ausgewählt");
  }
  const std::optional<std::vector<int>> rows = f.LookUpPendingChip();
  f.ApplyListResult(rows);
  f.AutoEnterIfDue(rows);
}

}  // namespace

void TForm1::PcscTimerTimer() {
  if (WindowMoving || DeviceConnected) return;
  PcscLook(false);
}

void TForm1::PcscLook(bool refreshList) {
  if (!device::pcsc::api()) return;
  Pcsc.setPinnedReader(PcscReaderName);
  const device::pcsc::Step step = Pcsc.poll(refreshList);
  for (const device::pcsc::Entry& e : step.entries) {
    switch (e.kind) {
      case device::pcsc::Entry::Kind::Text: Memo1.appendLine(e.text); break;
      case device::pcsc::Entry::Kind::Sent:
        Memo1.appendLine(reader::FormatWriteLine(e.bytes, static_cast<int>(e.bytes.size())));
        break;
      case device::pcsc::Entry::Kind::Received:
        Memo1.appendLine(reader::FormatReadLine(e.bytes, static_cast<int>(e.bytes.size())));
        break;
    }
  }
  const std::string wanted = Pcsc.reader().empty() ? kCaptionAbsent : PcscCaption(Pcsc.reader());
  if (caption() != wanted) setCaption(wanted);
  // The quick card check runs while there is a reader to ask.
  PcscTimer.setEnabled(Pcsc.hasReaders());

  if (!step.uid) return;
  const std::vector<std::uint8_t>& uid = *step.uid;
  if (uid.size() != 4) {
    ShowUidWithoutNumber(uid);
    return;
  }
  // The same texts and number as a PN532 answer: wire order for the text, little-endian number.
  reader::Answer answer;
  for (std::size_t i = 0; i < uid.size(); ++i) {
    answer.UidHex += reader::ByteToHex(uid[i]);
    if (i > 0) answer.UidDisplayText += ' ';
    answer.UidDisplayText += reader::ByteToHex(uid[i]);
  }
  answer.ChipNumber = static_cast<std::uint32_t>(uid[0]) | static_cast<std::uint32_t>(uid[1]) << 8 |
                      static_cast<std::uint32_t>(uid[2]) << 16 |
                      static_cast<std::uint32_t>(uid[3]) << 24;
  answer.ChipNumberText = std::to_string(answer.ChipNumber);
  // The service reports a card once when it arrives: each report is a new presence.
  ChipGone();
  publishAnswer(*this, answer);
}

void TForm1::ShowUidWithoutNumber(const std::vector<std::uint8_t>& uid) {
  SetListNotice(UnsupportedUidText(uid), ListNoticeKind::Warning);
  std::string hex;
  for (const std::uint8_t b : uid) hex += (hex.empty() ? "" : " ") + reader::ByteToHex(b);
  Memo1.appendLine("PC/SC: UID mit " + std::to_string(uid.size()) + " Bytes (" + hex +
                   ") ergibt keine Chip-Nummer");
}

void TForm1::SendConnectFrame() {
  PollResult = writeFrame(reader::SamConfigurationFrame);
  Memo1.appendLine(writeLine(PollResult));
  DelayWithMessages(kFrameWaitMs);
  if (tickCancelled(*this)) return;
  // The reader's reply to the wake-up frame is never read; drop whatever came.
  device::Purge_USB_Device_RX();
  device::Purge_USB_Device_TX();
}

void TForm1::SendPollFrames() {
  PollResult = writeFrame(reader::InListPassiveTargetFrame);
  PollWriteLine1 = writeLine(PollResult);
  DelayWithMessages(kFrameWaitMs);
  if (tickCancelled(*this)) return;

  PollResult = writeFrame(reader::GetFirmwareVersionFrame);
  PollWriteLine2 = writeLine(PollResult);
  DelayWithMessages(kFrameWaitMs);
}

void TForm1::DelayWithMessages(std::uint32_t ms) {
  const std::uint32_t start = app_.tickCount();
  // The difference is taken modulo 2^32, so the wait stays right across the tick count's wrap.
  // The test comes first: a wait of 0 returns at once. Between dispatches the thread sleeps until
  // the next message or the end of the wait instead of spinning.
  for (std::uint32_t elapsed = 0; elapsed < ms; elapsed = app_.tickCount() - start) {
    app_.processMessages();
    elapsed = app_.tickCount() - start;
    if (elapsed < ms) app_.waitMessage(ms - elapsed);
  }
}

void TForm1::WMEnterSizeMove() { WindowMoving = true; }

void TForm1::WMExitSizeMove() { WindowMoving = false; }

void TForm1::ComboBox2Change() {
  // Disabling first makes the enable below start a full new period, also for the same entry.
  Timer1.setEnabled(false);
  Timer1.setInterval(PollIntervalMs(ComboBox2.itemIndex()));
  Timer1.setEnabled(true);
}
