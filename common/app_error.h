// The errors that end a run: a class name, a message and the place they were raised.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class SystemInfo;

class AppError : public std::exception {
 public:
  AppError(std::string class_name, std::string message, uintptr_t raise_address)
      : class_name_(std::move(class_name)),
        message_(std::move(message)),
        raise_address_(raise_address) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& class_name() const { return class_name_; }
  const std::string& message() const { return message_; }
  // The code address of the raise, in the running image.
  uintptr_t raise_address() const { return raise_address_; }

 private:
  std::string class_name_;
  std::string message_;
  uintptr_t raise_address_;
};

// Throws an AppError that records its caller as the raise site.
[[noreturn]] void RaiseError(const std::string& class_name, const std::string& message);

// Throws "EOSError" for a system error code, with the system's text for it.
[[noreturn]] void RaiseOsError(uint32_t code, SystemInfo& system);

// The message of "EOSError" for a code and the system's untrimmed text for it.
std::string OsErrorMessage(uint32_t code, const std::string& message_text);
