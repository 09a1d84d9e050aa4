SHELL := /bin/bash
# Corvane's commands. CMake + Ninja underneath, clang++ as the compiler.
CXX_COMPILER ?= clang++
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30

CMAKE_COMMON = -G Ninja -DCMAKE_CXX_COMPILER=$(CXX_COMPILER)

.PHONY: all deps run run-virtual build test bench fuzz format clean

all: build

deps:
	@scripts/install-deps

build/release/build.ninja: | deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

run: build
	build/release/app/corvane

run-virtual: build
	scripts/run-virtual build/release

build/test/build.ninja: | deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_WERROR=ON

# The benchmarks are built too, never run, so a change that breaks one fails here.
test: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS) --target all benchmarks
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	cmake --build build/release -j $(JOBS) --target benchmarks
	scripts/run-benchmarks build/release/bench

build/fuzz/build.ninja: | deps
	cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON

fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers build/fuzz/MTPKit/fuzz $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
