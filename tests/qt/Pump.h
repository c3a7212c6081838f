#pragma once
// Runs the backend's message loop until a condition holds or a generous limit passes. The loop
// blocks between messages (no spinning, no fixed sleeps); the limit only ends a failing test.
#include <QElapsedTimer>
#include <functional>

#include "ui/qt/QtBackend.h"

inline bool pumpUntil(ui::qt::QtBackend& backend, const std::function<bool()>& done,
                      int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    backend.processMessages();
    if (done()) return true;
    if (clock.elapsed() >= limitMs) return false;
    backend.waitMessage(20);
  }
}
