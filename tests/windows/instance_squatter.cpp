// A program that is not ours but holds what our running instance holds, for
// the tests of the Windows program under Wine:
//
//   instance_squatter mutex          holds the instance mutex's name
//   instance_squatter mutex window   and has a window of our event loop's
//                                    class and title that answers nothing
//
// It prints "ready" once it holds them and runs until it is ended.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_process.h"

int main(int argc, char** argv) {
  bool window = false;
  for (int i = 1; i < argc; ++i) window = window || std::strcmp(argv[i], "window") == 0;
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, rvz::kInstanceMutexName);
  if (mutex == nullptr) return 1;
  if (window) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = rvz::kLoopWindowClass;
    if (RegisterClassExW(&windowClass) == 0) return 1;
    if (CreateWindowExW(0, rvz::kLoopWindowClass, L"Morvelto Ruvuzavizer", 0, 0, 0, 0, 0, HWND_MESSAGE,
                        nullptr, windowClass.hInstance, nullptr) == nullptr) {
      return 1;
    }
  }
  std::puts("ready");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  CloseHandle(mutex);
  return 0;
}
