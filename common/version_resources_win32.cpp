/*
 * Answers the version resource calls through function pointers that all the methods share. A
 * method whose pointer is null gives its failure answer, 0 or false, instead of calling through
 * it. A caller takes the size first, fills a block of that size, and then queries that block.
 */
#include <windows.h>
#include <winver.h>

#include "system_library_win32.h"
#include "win32_platform.h"

namespace {

using InfoSizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
using InfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

struct VersionLibrary {
  InfoSizeFn info_size = nullptr;
  InfoFn info = nullptr;
  QueryFn query = nullptr;
};

#ifdef PLAIN_VERSION_IMPORT
// Test-only build: the routines imported the ordinary way, so the loader resolves version.dll at
// start-up from the program's own folder first. The planting scenario runs this build to show
// that it catches the fault; it is never shipped.
const VersionLibrary& Library() {
  static const VersionLibrary library{GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA};
  return library;
}
#else
const VersionLibrary& Library() {
  // A function-local static is set up on the first call, once even with several threads, so a
  // lookup that gave null is not tried again.
  static const VersionLibrary library{
      SystemFunction<InfoSizeFn>("version.dll", "GetFileVersionInfoSizeA"),
      SystemFunction<InfoFn>("version.dll", "GetFileVersionInfoA"),
      SystemFunction<QueryFn>("version.dll", "VerQueryValueA")};
  return library;
}
#endif

}  // namespace

uint32_t Win32VersionResources::InfoSize(const std::string& path) {
  if (!Library().info_size) return 0;
  DWORD handle = 0;
  return Library().info_size(path.c_str(), &handle);
}

bool Win32VersionResources::ReadInfo(const std::string& path, uint32_t size,
                                     std::vector<uint8_t>* block) {
  // A size of 0, as InfoSize gives for a missing file, ends here with the caller's block
  // untouched.
  if (size == 0 || !Library().info) return false;
  block->assign(size, 0);
  return Library().info(path.c_str(), 0, size, block->data()) != FALSE;
}

bool Win32VersionResources::QueryFileVersion(const std::vector<uint8_t>& block,
                                             uint32_t* most_significant,
                                             uint32_t* least_significant) {
  if (!Library().query || block.empty()) return false;
  void* data = nullptr;
  UINT length = 0;
  // The single backslash asks for the root block. The answer points into the block itself, so the
  // two words are copied out while it is alive.
  if (!Library().query(block.data(), "\\", &data, &length) || data == nullptr) return false;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(data);
  *most_significant = info->dwFileVersionMS;
  *least_significant = info->dwFileVersionLS;
  return true;
}
