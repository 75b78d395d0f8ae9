BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
WINDOWS_BUILD ?= build-windows
ARM64_BUILD ?= build-arm64
DEB_BUILD ?= build-deb
DEB_ARM64_BUILD ?= build-deb-arm64
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DRUVUZAVIZER_WERROR=ON

.PHONY: all deps configure test format-check format unit-test sanitize tidy windows-configure windows windows-test arm64 arm64-test fuzz fuzz-smoke demo \
  bench soak package package-deb package-deb-arm64 package-windows package-test clean

all: configure
	cmake --build $(BUILD) -j$(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

deps:
	tools/install-deps

# The layout of the C++ sources, then every test: the Linux build's (the
# virtual-display ones start their own Xvfb), the logic under
# AddressSanitizer and UndefinedBehaviorSanitizer, clang-tidy, the Windows
# build's under Wine, the arm64 build's under qemu, a short pass of each
# fuzzer, and the Debian packages for amd64 and arm64 built and checked by
# lintian.
test: deps
	$(MAKE) format-check
	$(MAKE) unit-test
	$(MAKE) sanitize
	$(MAKE) tidy
	$(MAKE) windows-test
	$(MAKE) arm64-test
	$(MAKE) fuzz-smoke
	$(MAKE) package-deb
	$(MAKE) package-deb-arm64

# Our C++ sources as .clang-format lays them out: format-check fails on any
# difference, format rewrites them so.
CXX_SOURCES = $(shell find src tests bench fuzz -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)

format-check: deps
	clang-format --dry-run -Werror $(CXX_SOURCES)

format: deps
	clang-format -i $(CXX_SOURCES)

unit-test: all
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The tests that need no display, built a second time with the sanitizers.
sanitize:
	@test -f $(SANITIZE_BUILD)/CMakeCache.txt || cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) \
	  -DCMAKE_BUILD_TYPE=Debug -DRUVUZAVIZER_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target unit_tests linux_tests
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS) -L unit

# Each build's own sources, from its compile commands: the Windows ones
# with clang for the mingw-w64 target.
tidy: configure windows-configure
	JOBS=$(JOBS) tools/run-clang-tidy $(BUILD) $(WINDOWS_BUILD)

# Cross-builds the picture libraries once (about 30 s on four cores) into
# $(WINDOWS_BUILD)/picture-libraries, and libcurl (about 50 s on three) into
# $(WINDOWS_BUILD)/curl.
windows-configure: deps
	@test -f $(WINDOWS_BUILD)/CMakeCache.txt || JOBS=$(JOBS) cmake -S . -B $(WINDOWS_BUILD) $(CMAKE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake

windows: windows-configure
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

# The Windows build's own tests under Wine, then the Linux-hosted ones that
# run the program and the installer just built under Wine on a virtual
# display.
# The Windows build's tests run on a virtual display: Wine without one
# cannot always create even a message-only window.
# NOTE: Wine itself now and then fails to start a process ("failed to map
# the shared user data": its loader has no preloader here, and the process's
# heap, placed at random up to 1 GB above the loader, can take the fixed
# address Wine wants); a test under Wine that fails is run once more before
# it counts.
WINE_CTEST = ctest --output-on-failure -j$(JOBS) --repeat until-pass:2

windows-test: windows
	xvfb-run -a -s "-screen 0 1920x1080x24" $(WINE_CTEST) --test-dir $(WINDOWS_BUILD)
	cd $(WINDOWS_BUILD) && cpack -G NSIS
	cmake --build $(WINDOWS_BUILD) --target msi
	$(MAKE) all
	RUVUZAVIZER_WINDOWS_EXE=$(abspath $(WINDOWS_BUILD))/ruvuzavizer.exe \
	RUVUZAVIZER_WINDOWS_INSTALLER=$$(ls -t $(abspath $(WINDOWS_BUILD))/ruvuzavizer-*-windows-x64.exe | head -n 1) \
	RUVUZAVIZER_WINDOWS_MSI=$$(ls -t $(abspath $(WINDOWS_BUILD))/ruvuzavizer-*-windows-x64.msi | head -n 1) \
	RUVUZAVIZER_WINDOWS_TEST_PROGRAMS=$(abspath $(WINDOWS_BUILD))/wine-test-programs \
	RUVUZAVIZER_WINDOWS_SQUATTER=$(abspath $(WINDOWS_BUILD))/tests/windows/instance_squatter.exe \
	  $(WINE_CTEST) --test-dir $(BUILD) -L wine

# The Linux program cross-built for arm64 with Debian's multiarch libraries.
arm64: deps
	@test -f $(ARM64_BUILD)/CMakeCache.txt || cmake -S . -B $(ARM64_BUILD) $(CMAKE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake
	cmake --build $(ARM64_BUILD) -j$(JOBS)

# The arm64 build's tests that need no display under qemu-user, then the
# arm64 program under qemu on a virtual display, driven by the Linux build.
arm64-test: arm64
	ctest --test-dir $(ARM64_BUILD) --output-on-failure -j$(JOBS) -L unit
	$(MAKE) all
	RUVUZAVIZER_ARM64_PROGRAM=$(abspath $(ARM64_BUILD))/ruvuzavizer \
	  ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -L arm64

# Each fuzzer for FUZZ_SECONDS (make test runs them briefly).
FUZZ_SECONDS ?= 300
fuzz: deps
	tools/run-fuzzers --seconds $(FUZZ_SECONDS)

fuzz-smoke:
	tools/run-fuzzers --seconds 20

demo: deps
	$(MAKE) all
	tools/demo --build $(BUILD)

# The Linux benchmarks, the whole program under load next to feh, the
# Windows build's slide frame under Wine on a virtual display (one window size
# a run), then both builds' picture decoding and one refresh's request side
# by side. BENCH_CORES (such
# as 10,11) pins every run to those cores. Both builds are made, and what
# they wrote is on disk, before anything is timed: a slide frame under Wine
# measured right after the cross-build and its fixtures (a 240 MB GIF among
# them) ran at up to twice its time.
BENCH_CORES ?=
PIN = $(if $(BENCH_CORES),taskset -c $(BENCH_CORES))
bench:
	tools/install-deps --bench
	cmake -S . -B $(BUILD) -DRUVUZAVIZER_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS) --target benchmarks picture_decode_bench refresh_bench ruvuzavizer
	$(MAKE) windows
	sync
	$(PIN) $(BUILD)/bench/benchmarks
	$(PIN) bench/rotation_load.py --build $(BUILD)
	for size in "960 540" "1920 1080"; do \
	  $(PIN) xvfb-run -a -s "-screen 0 3840x2160x24" tools/wine-run $(WINDOWS_BUILD)/bench/windows/slide_frame_bench.exe $$size || exit 1; \
	done
	$(PIN) bench/decode_side_by_side.py --linux $(BUILD)/bench/picture_decode_bench \
	  --windows $(WINDOWS_BUILD)/bench/windows/picture_decode_bench.exe
	$(PIN) xvfb-run -a bench/refresh_side_by_side.py --linux $(BUILD)/bench/refresh_bench \
	  --windows $(WINDOWS_BUILD)/bench/windows/refresh_bench.exe

# The whole program over minutes: memory, descriptors and threads stay flat.
soak: deps
	$(MAKE) all
	bench/soak.py --build $(BUILD)

package: package-deb package-deb-arm64 package-windows

# The version of the Debian packages: this tree's (tools/version).
DEB_VERSION ?= $(shell tools/version)

# A Debian package, built by debian/rules on a copy of the tree in
# $(1)/source (the package lands in $(1)), so the build folders here stay as
# they are; make test has run its tests already. $(2): more options for
# dpkg-buildpackage; $(3): the version, when not DEB_VERSION (the copy has
# no history to take it from). Then lintian: any error or warning fails.
define debian-package
	rm -rf $(1)
	mkdir -p $(1)/source
	tar --exclude-vcs --exclude='./build*' -cf - . | tar -xf - -C $(1)/source
	tools/set-tree-version $(1)/source $(or $(3),$(DEB_VERSION))
	cd $(1)/source && DEB_BUILD_OPTIONS="nocheck parallel=$(JOBS)" \
	  dpkg-buildpackage -b -us -uc -Pnocheck $(2)
	lintian --pedantic --fail-on error,warning $(1)/ruvuzavizer_*.deb
endef

package-deb: deps
	$(call debian-package,$(DEB_BUILD))

# The Debian package in fresh Debian chroots with systemd (tools/package-test:
# piuparts installs, upgrades from a build one version lower made here,
# removes and purges it; autopkgtest runs debian/tests). It builds the
# package a second time and fetches a chroot from Debian's archive, so it is
# not part of make test.
PACKAGE_TEST ?= build-package-test
DEB_PREVIOUS_VERSION = $(shell echo $(DEB_VERSION) | awk -F. -v OFS=. '{ $$NF = $$NF - 1; print }')
DEB_ARCH = $(shell dpkg --print-architecture)
package-test:
	tools/install-deps --package-test
	$(MAKE) package-deb
	$(call debian-package,$(PACKAGE_TEST)/previous,,$(DEB_PREVIOUS_VERSION))
	tools/package-test $(DEB_BUILD)/ruvuzavizer_$(DEB_VERSION)_$(DEB_ARCH).deb \
	  $(PACKAGE_TEST)/previous/ruvuzavizer_$(DEB_PREVIOUS_VERSION)_$(DEB_ARCH).deb $(PACKAGE_TEST)

# The same for arm64, cross-built with the multiarch libraries.
package-deb-arm64: deps
	$(call debian-package,$(DEB_ARM64_BUILD),--host-arch arm64)

# The per-user NSIS installer, the zip and the per-machine MSI, in
# $(WINDOWS_BUILD).
package-windows: deps windows
	cd $(WINDOWS_BUILD) && cpack -G "NSIS;ZIP"
	cmake --build $(WINDOWS_BUILD) --target msi

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD) $(ARM64_BUILD) $(DEB_BUILD) $(DEB_ARM64_BUILD) $(PACKAGE_TEST)
