# One-command entry points. `make test` installs what is missing, builds the
# native, Windows x64 and Windows x86 programs, and runs every test; `make
# check` is the quick loop: the Linux build, its unit and end-to-end tests.
SHELL := /bin/bash
# A failing command in a pipe fails its recipe.
.SHELLFLAGS := -o pipefail -c
.DEFAULT_GOAL := test

NATIVE := build/native
WIN64  := build/win64
WIN32  := build/win32
ASAN   := build/asan
FUZZ   := build/fuzz
BENCH  := build/bench
QDBTOOL := $(CURDIR)/$(NATIVE)/tools/qdbtool
FUZZ_SECONDS ?= 20
DIST := dist
JOBS ?= $(shell nproc)

# Every build but a release's compiles through ccache. Paths are taken
# relative to the clone and the build folder is left out of the key, so a
# clone in another folder finds what this one compiled. A file not in the
# cache is compiled once, its includes taken from the compiler's dependency
# list (depend mode), not preprocessed a second time to be looked up: on a
# new machine, where nothing is in the cache, that second pass was 15 % of
# the sanitizer tree's build.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_DEPEND := 1
CONFIGURE = cmake -S . -G Ninja -Wno-dev \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
# The Windows trees compile each target's sources as one file, as
# scripts/release does: the compiler then parses the headers and optimizes
# what they instantiate once per target, which saves about 40 % of g++'s
# time, and a third of clang's in the sanitizer tree. The native tree, the
# one worked in, compiles each file on its own: a change there rebuilds one
# file, and every file's includes are kept honest (the fuzz tree too: it
# builds little for batches to save).
UNITY := -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0
# Each step says how long it took (scripts/phase).
PHASE = @scripts/phase
MINGW = $(if $(filter win64,$(1)),x86_64,i686)-w64-mingw32
# The logs `make test` sums up at its end.
SUMMED = $(ASAN)/ctest.log $(NATIVE)/ctest.log $(NATIVE)/ctest-wine.log $(FUZZ)/smoke.log \
  build/reproducible.log

DEPENDENCIES := deps-native deps-fuzz deps-bench deps-windows
CRYPTOPP := cryptopp-x86_64-w64-mingw32 cryptopp-i686-w64-mingw32

.PHONY: bootstrap $(DEPENDENCIES) $(CRYPTOPP) native-programs native native-end-to-end win64 win32 \
        windows asan faults fuzz-build fuzz-smoke fuzz unit-asan tests-wine tests-native \
        reproducible-x86 test test-phases check demo bench release reproducible clean

bootstrap:
	@scripts/bootstrap

# Each target installs only the package groups it uses (scripts/bootstrap).
$(DEPENDENCIES): deps-%:
	$(PHASE) "packages: $*" scripts/bootstrap $*

$(CRYPTOPP): cryptopp-%: deps-windows
	$(PHASE) "Crypto++ for $*" bash -c 'scripts/build-cryptopp-mingw $* >/dev/null'

# The programs the demo runs, and what the Windows builds sign with.
native-programs: deps-native
	$(PHASE) "build native programs" bash -c '$(CONFIGURE) -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQDB_WIN64_DIR=$(CURDIR)/$(WIN64) -DQDB_WIN32_DIR=$(CURDIR)/$(WIN32) >/dev/null && \
	  cmake --build $(NATIVE) --target qdbupdate qdbtool qdbsfx pkgrelay-demo'

# The whole tree, unit tests included (they are not in `all`), for the
# inner loop. `make test` builds only `all` here: it runs the unit tests
# once, in the sanitizer tree.
native: native-programs
	$(PHASE) "build native" cmake --build $(NATIVE) --target all unit_tests

native-end-to-end: native-programs
	$(PHASE) "build native" cmake --build $(NATIVE)

# The Windows builds sign the updater with the native qdbtool.
win64: cryptopp-x86_64-w64-mingw32
win32: cryptopp-i686-w64-mingw32
win64 win32: native-programs
	$(PHASE) "build $@" bash -c '$(CONFIGURE) -B build/$@ -DCMAKE_BUILD_TYPE=Release \
	  $(UNITY) --toolchain cmake/toolchain-$(call MINGW,$@).cmake \
	  -DQDB_CRYPTOPP_ROOT=$$(scripts/build-cryptopp-mingw $(call MINGW,$@)) \
	  -DQDB_SIGN_TOOL=$(QDBTOOL) >/dev/null && cmake --build build/$@'

windows: win64 win32

# clang, which compiles the instrumented tree in about half of g++'s time.
asan: deps-native deps-fuzz
	$(PHASE) "build asan" bash -c '$(CONFIGURE) -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug $(UNITY) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null && cmake --build $(ASAN) --target unit_tests'

# The fault sweeps under the sanitizers, with their counts: each seam call
# (with each error it can give) and each allocation of the representative
# update runs fails once. `make test` runs the same sweeps.
faults: asan
	@$(ASAN)/updater/updater_update_run_faults_test
	@$(ASAN)/updater/updater_update_run_allocation_test

# Each fuzz target is a ctest test of the fuzz tree that runs for
# FUZZ_SECONDS; libFuzzer keeps one core busy, so two run at a time.
fuzz-build: deps-native deps-fuzz
	$(PHASE) "build fuzz" bash -c '$(CONFIGURE) -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQDB_TESTS=OFF -DQDB_FUZZ=ON -DQDB_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null && \
	  cmake --build $(FUZZ) --target fuzz_targets'

fuzz-smoke: fuzz-build
	$(PHASE) "fuzz smoke, $(FUZZ_SECONDS) s per target" bash -c 'set -o pipefail; \
	  ctest --test-dir $(FUZZ) --output-on-failure -j2 | tee $(FUZZ)/smoke.log'

fuzz: FUZZ_SECONDS = 600
fuzz: fuzz-build
	@ctest --test-dir $(FUZZ) --output-on-failure -j2

unit-asan: asan
	$(PHASE) "unit tests under sanitizers" bash -c 'ctest --test-dir $(ASAN) -L unit --output-on-failure \
	  -j$(JOBS) >$(ASAN)/ctest.log 2>&1 || { cat $(ASAN)/ctest.log; exit 1; }; grep "tests passed" $(ASAN)/ctest.log'

# The native tree's tests in two runs: those under Wine need only the
# programs (and start while the rest is still being built), the others the
# tree but its unit tests, which run under the sanitizers (a unit test not
# built is listed as NAME_NOT_BUILT).
tests-wine: native-programs windows
	$(PHASE) "Wine tests" bash -c 'set -o pipefail; \
	  ctest --test-dir $(NATIVE) -L wine --output-on-failure -j$(JOBS) | tee $(NATIVE)/ctest-wine.log'

tests-native: native-end-to-end windows
	$(PHASE) "end-to-end tests" bash -c 'set -o pipefail; ctest --test-dir $(NATIVE) -LE "wine|unit" \
	  -E "_NOT_BUILT$$" --output-on-failure -j$(JOBS) | tee $(NATIVE)/ctest.log'

# A release of the x86 programs, made in another folder without the compiler
# cache, must be the programs the Wine tests run. It signs with the native
# qdbtool (the x86 release ships none).
reproducible-x86: win32
	$(PHASE) "reproducible x86 release" bash -c 'set -o pipefail; \
	  QDB_SIGNER=$(QDBTOOL) scripts/check-reproducible x86 $(WIN32) | tee build/reproducible.log'

# Every phase, two at a time (a build keeps both cores busy by itself, but
# each phase has stretches on one core or none: downloads, configuring,
# linking, Wine waiting on its server). The longest chain comes first:
# Windows packages, Crypto++, the Windows builds, the Wine tests.
test-phases: tests-wine reproducible-x86 tests-native unit-asan fuzz-smoke
ifeq ($(MAKECMDGOALS),test-phases)
# While the Windows packages download, the rest of the native tree builds.
# The other builds wait for the Windows builds: make starts waiting phases
# in the order they became ready, and would otherwise put them all before
# the Windows builds, which become ready only when Crypto++ is built.
asan fuzz-build reproducible-x86: | windows
endif

test:
	@mkdir -p build && rm -f $(SUMMED) && : >build/phases.log
	@start=$$(date +%s); QDB_PHASE_LOG=$(CURDIR)/build/phases.log \
	  $(MAKE) --no-print-directory -j$(JOBS) -O test-phases; status=$$?; \
	  scripts/test-summary $$status $$(($$(date +%s) - start)) build/phases.log $(SUMMED); exit $$status

# The inner loop: the Linux build with its unit and end-to-end tests (none
# that needs a Windows build).
check: native
	$(PHASE) "unit and native end-to-end tests" ctest --test-dir $(NATIVE) -LE windows \
	  --output-on-failure -j$(JOBS)

# The shipped programs in dist/ with SHA256SUMS (see README: which build to
# ship, and signing offline). QDB_PUBLIC_KEY and QDB_SIGNING_KEY choose the key;
# QDB_AUTHENTICODE_CERT and QDB_AUTHENTICODE_KEY add an Authenticode signature.
release: deps-native deps-windows
	@QDB_PUBLIC_KEY="$(QDB_PUBLIC_KEY)" QDB_SIGNING_KEY="$(QDB_SIGNING_KEY)" \
	  QDB_AUTHENTICODE_CERT="$(QDB_AUTHENTICODE_CERT)" QDB_AUTHENTICODE_KEY="$(QDB_AUTHENTICODE_KEY)" \
	  QDB_AUTHENTICODE_TIMESTAMP="$(QDB_AUTHENTICODE_TIMESTAMP)" \
	  scripts/release build/release $(DIST)

# Two releases of the committed tree from clones in two folders, one signed
# offline, must be the same bytes. `make test` checks the x86 programs.
reproducible: deps-native deps-windows
	@scripts/check-reproducible

demo: native-programs
	@scripts/demo $(NATIVE)

bench: deps-native deps-bench
	@$(CONFIGURE) -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DQDB_TESTS=OFF -DQDB_BENCH=ON >/dev/null
	@cmake --build $(BENCH)
	@scripts/bench $(BENCH)

clean:
	rm -rf build $(DIST)
