#pragma once

#include <memory>
#include <string>
#include <vector>

#include "file_system.h"

// A held object of a fake that models only some of its calls, for what holds a file or folder
// by path without walking it: every other call answers as a handle without the right to it
// would.
class UnmodelledHeldObject : public HeldObject {
 public:
  std::unique_ptr<HeldObject> Open(const WideText&, OpenFor, uint32_t*, uint32_t* error) override {
    *error = kErrorAccessDenied;
    return nullptr;
  }
  uint32_t List(std::vector<WideFindEntry>*) override { return kErrorAccessDenied; }
  uint32_t Dispose(Disposition) override { return kErrorAccessDenied; }
  uint32_t MoveTo(const std::string&) override { return kErrorAccessDenied; }
  uint32_t Read(size_t, std::string*) override { return kErrorAccessDenied; }
  uint32_t ReadSecurity(SecurityFacts*) override { return kErrorAccessDenied; }
  uint32_t ReadAttributes(uint32_t*) override { return kErrorAccessDenied; }
  uint32_t ReparseTag() override { return 0; }
  uint32_t Links(uint32_t*) override { return kErrorAccessDenied; }
  uint64_t Volume() override { return 0; }
  uint32_t SetAttributes(uint32_t) override { return kErrorAccessDenied; }
};
