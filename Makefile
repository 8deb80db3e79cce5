# The two commands of the contract: `make run` and `make test`. Both install what is missing.
export MAKEFLAGS += --no-print-directory
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
SAMPLE ?= samples/sample.aac

.PHONY: all deps build run test bench test-sanitize fuzz-build fuzz fuzz-long windows test-windows \
        install clean

all: build

deps:
	@scripts/deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/plughost info $(SAMPLE)
	$(BUILD)/bin/plughost decode --force -o $(BUILD)/sample.wav $(SAMPLE)
	@ls -l $(BUILD)/sample.wav
	@if [ -f $(BUILD)/lib/liboutplug.so ]; then \
	  cp $(SAMPLE) $(BUILD)/sample.aac && \
	  $(BUILD)/bin/plughost mp3 --force $(BUILD)/sample.aac && ls -l $(BUILD)/sample.mp3; fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# plughost in $(PREFIX)/bin, the plug-ins and the encoder library in $(PREFIX)/lib/aacplug, the
# manual page in $(PREFIX)/share/man/man1.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@scripts/bench $(BUILD)

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAACPLUG_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The fuzz targets of fuzz/targets.tsv at once on the machine's cores (FUZZ_JOBS workers), for
# FUZZ_SECONDS from their seeds; a crash, a timeout or a memory blow-up fails.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell nproc)
FUZZ_TARGETS = $(shell grep -v '^\#' fuzz/targets.tsv | cut -f1)
fuzz-build:
	@scripts/deps clang libclang-rt-14-dev
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DAACPLUG_FUZZ=ON -DAACPLUG_TESTS=OFF -DAACPLUG_HOST=OFF -DAACPLUG_ENCODER=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

fuzz: fuzz-build
	@FUZZ_JOBS=$(FUZZ_JOBS) scripts/run-fuzzers build-fuzz $(FUZZ_SECONDS)

# A campaign of HOURS hours (0.5 is half an hour); the corpus grows in fuzz/corpus-long/ from
# run to run and the findings collect in fuzz/corpus-long/artifacts/.
HOURS ?= 1
fuzz-long: fuzz-build
	@FUZZ_JOBS=$(FUZZ_JOBS) scripts/run-fuzzers --long build-fuzz $$(awk "BEGIN { print int($(HOURS) * 3600) }")

# 32-bit Windows DLLs, cross-built with mingw-w64: dist/windows/inplug.dll, outplug.dll and the
# encoder library gogo.dll, on a LAME cross-built from Debian's source package
# (scripts/lame-windows).
WINDOWS_BUILD ?= build-windows
windows:
	@scripts/deps mingw-w64
	@scripts/lame-windows $(WINDOWS_BUILD)
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DLAME_INCLUDE_DIR=$(abspath $(WINDOWS_BUILD))/lame/include \
	  -DLAME_LIBRARY=$(abspath $(WINDOWS_BUILD))/lame/lib/libmp3lame.a >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target inplug outplug gogo
	@mkdir -p dist/windows
	@cp $(WINDOWS_BUILD)/bin/inplug.dll $(WINDOWS_BUILD)/bin/outplug.dll \
	  $(WINDOWS_BUILD)/bin/gogo.dll dist/windows/

# The DLLs under Wine (installed when missing), driven by a Windows test host; the MP3 that
# outplug.dll and gogo.dll write is checked against the Linux encoder library's.
test-windows: windows
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target plugin_test_host
	@scripts/test-windows $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz build-windows $(WINDOWS_BUILD) dist
