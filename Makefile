BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DRUVUZAVIZER_WERROR=ON

.PHONY: all deps configure test demo bench soak package clean

all: configure
	cmake --build $(BUILD) -j$(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

deps:
	tools/install-deps

# Every test, the virtual-display ones included: they start their own Xvfb.
test: deps
	$(MAKE) all
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: deps
	$(MAKE) all
	tools/demo --build $(BUILD)

bench: deps configure
	cmake -S . -B $(BUILD) -DRUVUZAVIZER_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS) --target benchmarks
	$(BUILD)/bench/benchmarks

# The whole program over minutes: memory, descriptors and threads stay flat.
soak: deps
	$(MAKE) all
	bench/soak.py --build $(BUILD)

package: deps all
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
