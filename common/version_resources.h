// The three version resource calls, as the system has them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VersionResources {
 public:
  virtual ~VersionResources() = default;
  // Size of the file's version resource, 0 when the file is missing or has none.
  virtual uint32_t InfoSize(const std::string& path) = 0;
  virtual bool ReadInfo(const std::string& path, uint32_t size, std::vector<uint8_t>* block) = 0;
  // The root block's fixed file information: the two file version words.
  virtual bool QueryFileVersion(const std::vector<uint8_t>& block, uint32_t* most_significant,
                                uint32_t* least_significant) = 0;
};
