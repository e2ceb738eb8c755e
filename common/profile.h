// The system's reader of INI files (GetPrivateProfileStringA and GetPrivateProfileSectionA),
// unchanged. It reads the file by its path on every call.
#pragma once

#include <cstdint>
#include <string>

class Profile {
 public:
  virtual ~Profile() = default;
  // With a null key, fills the buffer with the section's entry names, each ending in a zero byte,
  // and one more zero byte; when they do not fit, the result is room - 2. With a key, copies the
  // value (or the default) into the buffer, cut to room - 1 characters. Returns the characters
  // written, terminators not counted.
  virtual uint32_t ReadByPath(const char* section, const char* key, const char* fallback,
                              char* buffer, uint32_t room, const std::string& path) = 0;
  // Fills the buffer with the section's lines as "name=value", names and values without their
  // surrounding blanks but values with their quotes, and a line without "=" as it is; comments
  // are left out. Each line ends in a zero byte, and one more zero byte follows; when they do not
  // fit, the result is room - 2. Returns the characters written, terminators not counted.
  virtual uint32_t ReadSectionByPath(const char* section, char* buffer, uint32_t room,
                                     const std::string& path) = 0;
};
