// One setup run at a time on the machine: every run of either program takes the one setup lock
// before its first change, as Windows' own installer service lets one install run at a time.
// The common shortcuts and the HKCU and HKLM keys are shared by every drive, so the lock is the
// machine's, not a drive's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "processes.h"

class Console;
class SystemInfo;

// The exit code of a run that could not get the lock in time, which deployment tools know as
// "another installation is in progress" and retry.
constexpr int kAnotherSetupRunning = 1618;
// How long a run waits for the lock before it gives up.
constexpr uint64_t kSetupLockLimit = uint64_t{10} * 60 * 1000;
// How often a waiting run asks again.
constexpr uint32_t kSetupLockPoll = 250;

struct TakenSetupLock {
  std::unique_ptr<SetupLock> lock;  // null when it was not had within the limit
  bool waited = false;              // whether another run held it first
};

// Takes the lock. While another run holds it: before_waiting is called once (when given),
// "Waiting for another setup program to end..." is written, and the lock is asked for again
// until it is had or kSetupLockLimit has passed; then "Another setup program is still running;
// nothing was changed" is written and no lock is returned. Any other failure to take it raises
// "EOSError" with the system's code.
TakenSetupLock TakeSetupLock(Console& console, Processes& processes, SystemInfo& system,
                             const std::function<void()>& before_waiting = nullptr);

// The lock passed on a command line as "/lock=<handle value>" by the run that started this one,
// when argument is that switch; null otherwise, and when the value is no handle to the lock.
bool IsSetupLockSwitch(const std::string& argument);
std::unique_ptr<SetupLock> PassedSetupLock(Processes& processes, const std::string& argument);

// The switch that passes a lock to a started program, for its command line.
std::string SetupLockSwitch(SetupLock& lock);
