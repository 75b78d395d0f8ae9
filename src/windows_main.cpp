// Wires the Windows platform to the program; nothing else constructs a backend.
#include <objbase.h>
#include <windows.h>

#include <string>

#include "common/failures.h"
#include "platform/windows/gdi_text_renderer.h"
#include "platform/windows/wic_picture_loader.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_file_system.h"
#include "platform/windows/win32_http_transfer.h"
#include "platform/windows/win32_journal.h"
#include "platform/windows/win32_process.h"
#include "platform/windows/win32_unicode.h"
#include "platform/windows/win32_window_system.h"
#include "startup/startup.h"

namespace {

// COM on this thread for as long as main runs: WIC needs it.
class ComApartment {
 public:
  ComApartment() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(result)) throw rvz::win32Failure("CoInitializeEx", static_cast<DWORD>(result));
  }
  ~ComApartment() { CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring title = rvz::toWide(rvz::kApplicationTitle);
  try {
    ComApartment com;
    // The loop first: its window is what a second start looks for once the
    // instance mutex makes this process the running one.
    rvz::Win32EventLoop loop(title);
    rvz::Win32Process process(rvz::kApplicationTitle);
    rvz::Win32WindowSystem windows(loop, rvz::kApplicationTitle);
    loop.onActivate([&windows] { windows.activate(); });
    rvz::Win32HttpTransfer http(loop);
    rvz::Win32FileSystem files;
    rvz::WicPictureLoader pictures;
    rvz::GdiTextRenderer text;
    rvz::Win32Journal journal;
    rvz::Platform platform{windows, loop, http, process, files, pictures, text, journal};
    rvz::Startup startup(platform);
    return startup.run();
  } catch (const rvz::Failure& failure) {
    // Before the window system could take it: told by the system directly.
    MessageBoxW(nullptr, rvz::toWide(failure.what()).c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
    return 1;
  }
}
