// A security descriptor made from its SDDL text, for the Win32 side only.
#pragma once

#include <windows.h>
// The conversion routines need the types of windows.h first.
#include <sddl.h>

#include <string>

// A descriptor made from SDDL, freed when it goes.
class Descriptor {
 public:
  explicit Descriptor(const std::string& sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
      error_ = GetLastError();
      descriptor_ = nullptr;
    }
  }
  ~Descriptor() {
    if (descriptor_) LocalFree(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }
  DWORD error() const { return error_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  DWORD error_ = 0;
};
