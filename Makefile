# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc)

.PHONY: all build test asan clean

all: build

build:
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

test: build
	ctest --preset linux -j $(JOBS)

asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

clean:
	rm -rf build

.PHONY: bench
bench:
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.05 || true; done
