// Wires the Windows platform to the program; nothing else constructs a backend.
#include <windows.h>

#include <string>

#include "common/failures.h"
#include "decoders/file_picture_loader.h"
#include "pixels/image.h"
#include "platform/curl/curl_http_transfer.h"
#include "platform/windows/gdi_text_renderer.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_file_system.h"
#include "platform/windows/win32_journal.h"
#include "platform/windows/win32_picture_file.h"
#include "platform/windows/win32_process.h"
#include "platform/windows/win32_unicode.h"
#include "platform/windows/win32_window_system.h"
#include "startup/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring title = rvz::toWide(rvz::kApplicationTitle);
  try {
    // The loop first: its window is what a second start looks for once the
    // instance mutex makes this process the running one.
    rvz::Win32EventLoop loop(title);
    rvz::Win32Process process(rvz::kApplicationTitle);
    rvz::Win32WindowSystem windows(loop, rvz::kApplicationTitle);
    process.onActivate(loop, [&windows] { windows.activate(); });
    rvz::CurlHttpTransfer http(loop, loop);
    rvz::Win32FileSystem files;
    rvz::keepPictureBlocks();
    rvz::FilePictureLoader pictures(rvz::openWin32PictureFile);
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
