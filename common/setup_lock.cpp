/*
 * Takes the setup lock, waiting while another run holds it, and passes a held lock to a started
 * program as a handle number on the command line. SetupLockSwitch writes that number in decimal;
 * PassedSetupLock reads it back in the new process and leaves it to Processes to accept or refuse
 * the handle.
 */
#include "setup_lock.h"

#include <cstdlib>

#include "app_error.h"
#include "console.h"
#include "file_system.h"
#include "path_text.h"

namespace {

constexpr char kSwitch[] = "/lock=";
constexpr size_t kSwitchLength = sizeof kSwitch - 1;

// Held open by another run, or let go by it a moment ago and not yet gone.
bool IsHeldElsewhere(uint32_t error) {
  return error == kErrorSharingViolation || error == kErrorDeletePending;
}

}  // namespace

TakenSetupLock TakeSetupLock(Console& console, Processes& processes, SystemInfo& system,
                             const std::function<void()>& before_waiting) {
  TakenSetupLock taken;
  uint64_t start = 0;
  for (;;) {
    uint32_t error = 0;
    taken.lock = processes.TakeSetupLock(&error);
    if (taken.lock) return taken;
    if (!IsHeldElsewhere(error)) RaiseOsError(error, system);
    if (!taken.waited) {
      taken.waited = true;
      if (before_waiting) before_waiting();
      WriteLine(console, "Waiting for another setup program to end...");
      // Timed from here, so what before_waiting takes does not count towards the limit.
      start = processes.Milliseconds();
    } else if (processes.Milliseconds() - start >= kSetupLockLimit) {
      WriteLine(console, "Another setup program is still running; nothing was changed");
      return taken;
    }
    processes.Pause(kSetupLockPoll);
  }
}

bool IsSetupLockSwitch(const std::string& argument) {
  // The strict comparison demands at least one character after the switch, so the digits are not
  // empty.
  return argument.size() > kSwitchLength &&
         EqualsIgnoringAsciiCase(argument.substr(0, kSwitchLength), kSwitch);
}

std::unique_ptr<SetupLock> PassedSetupLock(Processes& processes, const std::string& argument) {
  if (!IsSetupLockSwitch(argument)) return nullptr;
  const std::string digits = argument.substr(kSwitchLength);
  // The largest number of 19 digits is below 2^64, so strtoull cannot overflow.
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 19) {
    return nullptr;
  }
  return processes.InheritedSetupLock(std::strtoull(digits.c_str(), nullptr, 10));
}

std::string SetupLockSwitch(SetupLock& lock) {
  return kSwitch + std::to_string(lock.HandleValue());
}
