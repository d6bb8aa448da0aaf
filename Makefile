# One-command entry points. `make test` installs what is missing, builds the
# native, Windows x64 and Windows x86 programs, and runs every test.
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

CONFIGURE = cmake -S . -G Ninja -Wno-dev

.PHONY: bootstrap layers native win64 win32 windows asan faults fuzz-build fuzz-smoke fuzz \
        test demo bench release reproducible clean

bootstrap:
	@scripts/bootstrap

native: bootstrap
	@$(CONFIGURE) -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQDB_WIN64_DIR=$(CURDIR)/$(WIN64) -DQDB_WIN32_DIR=$(CURDIR)/$(WIN32) >/dev/null
	@cmake --build $(NATIVE)

# The Windows builds sign the updater with the native qdbtool.
win64 win32: native
	@$(CONFIGURE) -B build/$@ -DCMAKE_BUILD_TYPE=Release \
	  --toolchain cmake/toolchain-$(if $(filter win64,$@),x86_64,i686)-w64-mingw32.cmake \
	  -DQDB_CRYPTOPP_ROOT=$$(scripts/build-cryptopp-mingw $(if $(filter win64,$@),x86_64,i686)-w64-mingw32) \
	  -DQDB_SIGN_TOOL=$(QDBTOOL) >/dev/null
	@cmake --build build/$@

windows: win64 win32

asan: bootstrap
	@$(CONFIGURE) -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build $(ASAN)

# The fault sweeps under the sanitizers, with their counts: each seam call
# (with each error it can give) and each allocation of the representative
# update runs fails once. `make test` runs the same sweeps.
faults: asan
	@$(ASAN)/driver/driver_update_run_faults_test
	@$(ASAN)/driver/driver_update_run_allocation_test

fuzz-build: bootstrap
	@$(CONFIGURE) -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQDB_TESTS=OFF -DQDB_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ)

fuzz-smoke: fuzz-build
	@scripts/run-fuzz $(FUZZ) $(FUZZ_SECONDS)

fuzz: FUZZ_SECONDS = 600
fuzz: fuzz-build
	@scripts/run-fuzz $(FUZZ) $(FUZZ_SECONDS)

# Includes point down only: driver, then package and signature, stream,
# platform, resources.
layers:
	@scripts/check-layers

test: layers windows asan fuzz-smoke
	@echo "== sanitizer build: unit tests"
	@ctest --test-dir $(ASAN) -L unit --output-on-failure -j2 >$(ASAN)/ctest.log 2>&1 \
	  || { cat $(ASAN)/ctest.log; exit 1; }
	@grep "tests passed" $(ASAN)/ctest.log
	@echo "== native build: unit, end-to-end and Wine tests"
	@ctest --test-dir $(NATIVE) --output-on-failure -j2
	@echo "== release: the x86 programs, built twice from clones, signed in place and offline"
	@scripts/check-reproducible x86

# The shipped programs in dist/ with SHA256SUMS (see README: which build to
# ship, and signing offline). QDB_PUBLIC_KEY and QDB_SIGNING_KEY choose the key;
# QDB_AUTHENTICODE_CERT and QDB_AUTHENTICODE_KEY add an Authenticode signature.
release: bootstrap
	@QDB_PUBLIC_KEY="$(QDB_PUBLIC_KEY)" QDB_SIGNING_KEY="$(QDB_SIGNING_KEY)" \
	  QDB_AUTHENTICODE_CERT="$(QDB_AUTHENTICODE_CERT)" QDB_AUTHENTICODE_KEY="$(QDB_AUTHENTICODE_KEY)" \
	  QDB_AUTHENTICODE_TIMESTAMP="$(QDB_AUTHENTICODE_TIMESTAMP)" \
	  scripts/release build/release $(DIST)

# Two releases of the committed tree from clones in two folders, one signed
# offline, must be the same bytes. `make test` checks the x86 programs.
reproducible: bootstrap
	@scripts/check-reproducible

demo: native
	@scripts/demo $(NATIVE)

bench: bootstrap
	@$(CONFIGURE) -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DQDB_TESTS=OFF -DQDB_BENCH=ON >/dev/null
	@cmake --build $(BENCH)
	@scripts/bench $(BENCH)

clean:
	rm -rf build $(DIST)
