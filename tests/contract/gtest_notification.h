// GoogleTest's Notification for the win32 thread model, whose C++ library has no std::mutex.
// GoogleTest takes a Notification from outside when GTEST_HAS_NOTIFICATION_ is set; only its own
// threading tests use one. Force-included ahead of GoogleTest's headers.
#pragma once

#include <atomic>

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
