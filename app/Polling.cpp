// The polling cycle: the timer tick, the wait that keeps the window responsive, the drag pause and
// the interval change. The tick's connect and poll sequences are not built yet.
#include "app/Unit1.h"

void TForm1::Timer1Timer() {
  // Not yet: the connect and poll sequences come with the polling cycle; a tick does nothing.
}

void TForm1::SendConnectFrame() {
  // Not yet: comes with the polling cycle.
}

void TForm1::SendPollFrames() {
  // Not yet: comes with the polling cycle.
}

void TForm1::DelayWithMessages(std::uint32_t ms) {
  const std::uint32_t start = app_.tickCount();
  // The difference is taken modulo 2^32, so the wait stays right across the tick count's wrap.
  // The test comes first: a wait of 0 returns at once.
  for (std::uint32_t elapsed = 0; elapsed < ms; elapsed = app_.tickCount() - start) {
    app_.processMessages();
    elapsed = app_.tickCount() - start;
    // Sleep until the next message or the end of the wait instead of spinning.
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
