# Cross-builds the Linux program for arm64 with Debian's cross compiler and
# the arm64 libraries that multiarch installs beside the host's:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RUVUZAVIZER_ARM64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RUVUZAVIZER_ARM64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RUVUZAVIZER_ARM64_TRIPLET}-g++)
# Multiarch keeps both architectures under /usr: the arm64 libraries, their
# pkg-config files and CMake packages in /usr/lib/aarch64-linux-gnu. This
# pkg-config reads only those.
set(PKG_CONFIG_EXECUTABLE ${RUVUZAVIZER_ARM64_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for arm64")
set(CMAKE_LIBRARY_ARCHITECTURE ${RUVUZAVIZER_ARM64_TRIPLET})

# ctest and gtest_discover_tests run what is built through qemu. The arm64
# loader and run times are multiarch's own, in their usual places, so qemu
# needs no prefix (with -L, children that a test forks hang before their exec).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
