# Cross-builds the Windows program with Debian's mingw-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix flavour of the compilers: the win32 one has no std::thread,
# std::mutex or std::condition_variable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RUVUZAVIZER_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RUVUZAVIZER_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUVUZAVIZER_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RUVUZAVIZER_MINGW_TRIPLET}-windres)

# Headers, libraries and CMake packages only from the mingw tree: the host's
# (its GoogleTest among them) are Linux builds and would not link. Programs
# (python3, the compilers) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RUVUZAVIZER_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: the program then needs only the
# DLLs that come with Windows, and a display PC gets a single .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests run what is built through Wine, in a prefix
# prepared for tests.
get_filename_component(RUVUZAVIZER_WINE_RUN
  "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RUVUZAVIZER_WINE_RUN})
