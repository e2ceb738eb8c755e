// The desktop shell's own ShellExecute: the shell of the signed-in user starts the file, so it
// runs with that user's rights and not with this elevated program's. The COM libraries are
// loaded only here, from the system folder, so that they add nothing to the import list.
#include <windows.h>
// The shell's interfaces need the types of windows.h first.
#include <exdisp.h>
#include <servprov.h>
#include <shldisp.h>
#include <shobjidl.h>

#include <vector>

#include "system_library_win32.h"
#include "win32_platform.h"

namespace {

// GUIDs spelled out here, so that nothing but the system DLLs is linked for them.
constexpr CLSID kShellWindows = {
    0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
constexpr IID kIShellWindows = {
    0x85cb6900, 0x4d95, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
constexpr IID kIServiceProvider = {
    0x6d5140c1, 0x7436, 0x11ce, {0x80, 0x34, 0x00, 0xaa, 0x00, 0x60, 0x09, 0xfa}};
constexpr GUID kTopLevelBrowser = {
    0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};
constexpr IID kIShellBrowser = {
    0x000214e2, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIDispatch = {
    0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIShellFolderViewDual = {
    0xe7a1af80, 0x4d96, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
constexpr IID kIShellDispatch2 = {
    0xa4c6892c, 0x3ba9, 0x11d2, {0x9d, 0xea, 0x00, 0xc0, 0x4f, 0xb1, 0x61, 0x62}};

// Releases a COM interface when it goes.
template <typename Interface>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (pointer_) pointer_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface** Receive() { return &pointer_; }
  void** ReceiveVoid() { return reinterpret_cast<void**>(&pointer_); }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  Interface* pointer_ = nullptr;
};

// An empty VARIANT, as VariantInit makes one, without importing it.
VARIANT EmptyVariant() {
  VARIANT value;
  ZeroMemory(&value, sizeof value);
  value.vt = VT_EMPTY;
  return value;
}

// The text in UTF-16, zero-terminated; a plain vector keeps the wide string class and all its
// library code out of the programs.
std::vector<WCHAR> Wide(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::vector<WCHAR> wide(length > 0 ? length : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

struct OleRoutines {
  HRESULT(WINAPI* initialize)(void*, DWORD) = nullptr;
  void(WINAPI* uninitialize)() = nullptr;
  HRESULT(WINAPI* create)(REFCLSID, IUnknown*, DWORD, REFIID, void**) = nullptr;
  BSTR(WINAPI* alloc_string)(const OLECHAR*) = nullptr;
  void(WINAPI* free_string)(BSTR) = nullptr;

  bool Load() {
    initialize = SystemFunction<decltype(initialize)>("ole32.dll", "CoInitializeEx");
    uninitialize = SystemFunction<decltype(uninitialize)>("ole32.dll", "CoUninitialize");
    create = SystemFunction<decltype(create)>("ole32.dll", "CoCreateInstance");
    alloc_string = SystemFunction<decltype(alloc_string)>("oleaut32.dll", "SysAllocString");
    free_string = SystemFunction<decltype(free_string)>("oleaut32.dll", "SysFreeString");
    return initialize && uninitialize && create && alloc_string && free_string;
  }
};

// A VARIANT holding a string, freed when it goes.
class TextVariant {
 public:
  TextVariant(const OleRoutines& ole, const WCHAR* text) : ole_(ole) {
    value_ = EmptyVariant();
    value_.vt = VT_BSTR;
    value_.bstrVal = ole_.alloc_string(text);
  }
  ~TextVariant() {
    if (value_.bstrVal) ole_.free_string(value_.bstrVal);
  }
  TextVariant(const TextVariant&) = delete;
  TextVariant& operator=(const TextVariant&) = delete;
  const VARIANT& get() const { return value_; }

 private:
  const OleRoutines& ole_;
  VARIANT value_;
};

// The desktop's shell dispatch object: the shell windows' desktop entry, its browser, the
// active view's background and that folder view's application.
bool FindDesktopShell(const OleRoutines& ole, Com<IShellDispatch2>* shell) {
  Com<IShellWindows> windows;
  if (FAILED(ole.create(kShellWindows, nullptr, CLSCTX_LOCAL_SERVER, kIShellWindows,
                        windows.ReceiveVoid()))) {
    return false;
  }
  VARIANT location = EmptyVariant(), root = EmptyVariant();
  location.vt = VT_I4;
  location.lVal = 0;  // CSIDL_DESKTOP
  long window = 0;
  Com<IDispatch> desktop;
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                            desktop.Receive()) != S_OK ||
      !desktop) {
    return false;
  }
  Com<IServiceProvider> services;
  Com<IShellBrowser> browser;
  Com<IShellView> view;
  Com<IDispatch> background;
  Com<IShellFolderViewDual> folder_view;
  Com<IDispatch> application;
  return SUCCEEDED(desktop->QueryInterface(kIServiceProvider, services.ReceiveVoid())) &&
         SUCCEEDED(
             services->QueryService(kTopLevelBrowser, kIShellBrowser, browser.ReceiveVoid())) &&
         SUCCEEDED(browser->QueryActiveShellView(view.Receive())) &&
         SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, kIDispatch, background.ReceiveVoid())) &&
         SUCCEEDED(background->QueryInterface(kIShellFolderViewDual, folder_view.ReceiveVoid())) &&
         SUCCEEDED(folder_view->get_Application(application.Receive())) && application &&
         SUCCEEDED(application->QueryInterface(kIShellDispatch2, shell->ReceiveVoid()));
}

}  // namespace

bool Win32Processes::DesktopShellOpen(const std::string& file,
                                      const std::optional<std::string>& parameters, int show) {
  OleRoutines ole;
  if (!ole.Load()) return false;
  HRESULT initialized = ole.initialize(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(initialized)) return false;
  bool opened = false;
  {
    Com<IShellDispatch2> shell;
    if (FindDesktopShell(ole, &shell)) {
      TextVariant arguments(ole, Wide(parameters.value_or("")).data());
      TextVariant folder(ole, L"");
      TextVariant verb(ole, L"");
      VARIANT show_mode = EmptyVariant();
      show_mode.vt = VT_I4;
      show_mode.lVal = show;
      BSTR name = ole.alloc_string(Wide(file).data());
      opened = name && SUCCEEDED(shell->ShellExecute(name, arguments.get(), folder.get(),
                                                     verb.get(), show_mode));
      if (name) ole.free_string(name);
    }
  }
  ole.uninitialize();
  return opened;
}
