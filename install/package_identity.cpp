/*
 * Fills a PackageIdentity from the package's INI file, one lookup per value, and reports whether a
 * folder was named. The other fields are filled even when the result is false.
 */
#include "package_identity.h"

#include "profile.h"

namespace {

constexpr uint32_t kIdentityRoom = 256;

std::string ReadValue(Profile& profile, const char* key, const std::string& path) {
  char buffer[kIdentityRoom] = {};
  uint32_t length = profile.ReadByPath("Package", key, "", buffer, kIdentityRoom, path);
  // The length is capped at 255, so the string cannot reach past the buffer whatever length is
  // reported.
  return std::string(buffer, length < kIdentityRoom ? length : kIdentityRoom - 1);
}

}  // namespace

bool ReadPackageIdentity(Profile& profile, const std::string& package_folder,
                         PackageIdentity* identity) {
  // "E:\" already ends in a backslash and gives "E:\package.ini"; "C:\pkg" needs one added.
  const bool at_top = !package_folder.empty() && package_folder.back() == '\\';
  const std::string path = package_folder + (at_top ? "" : "\\") + kPackageIdentityFile;
  identity->name = ReadValue(profile, "Name", path);
  identity->folder = ReadValue(profile, "Folder", path);
  identity->log = ReadValue(profile, "Log", path);
  identity->version = ReadValue(profile, "Version", path);
  if (identity->log.empty()) identity->log = identity->folder;
  return !identity->folder.empty();
}
