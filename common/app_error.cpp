#include "app_error.h"

#include "system_message.h"

// Not inlined, so that the return address is the raise site in the caller.
__attribute__((noinline)) void RaiseError(const std::string& class_name,
                                          const std::string& message) {
  auto site = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  throw AppError(class_name, message, site);
}

std::string OsErrorMessage(uint32_t code, const std::string& message_text) {
  if (code == 0) return "A call to an OS function failed";
  return "System Error.  Code: " + std::to_string(static_cast<int32_t>(code)) + ".\r\n" +
         TrimSystemMessage(message_text);
}

__attribute__((noinline)) void RaiseOsError(uint32_t code, SystemInfo& system) {
  auto site = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  throw AppError("EOSError", OsErrorMessage(code, SystemMessage(system, code)), site);
}
