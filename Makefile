# brevix: the two commands a new user needs are `make run` and `make test`.
# Both install missing Debian packages first (scripts/install-deps.sh).

BUILD      ?= build
SAN_BUILD  ?= build-asan
TSAN_BUILD ?= build-tsan
# ThreadSanitizer names functions in its reports with llvm-symbolizer.
TSAN_SYMBOLIZER := $(addprefix :external_symbolizer_path=,$(firstword $(wildcard /usr/bin/llvm-symbolizer-16 /usr/bin/llvm-symbolizer)))
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: run test deps build sanitize fuzz bench package clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Opens the desktop window; with no display, lints the bundled sample instead.
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  $(BUILD)/cli/brevix app; \
	else \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset), so no window: linting samples/sample.md instead (brevix lint samples/sample.md):"; \
	  $(BUILD)/cli/brevix lint samples/sample.md; status=$$?; [ $$status -le 1 ]; \
	fi

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Unit and end-to-end tests again under AddressSanitizer + UBSan (clang-16).
sanitize: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DBREVIX_SANITIZE=address,undefined -DBREVIX_BENCH=OFF -DBREVIX_DESKTOP=OFF >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Parallel lint runs under ThreadSanitizer (clang-16): the command line
# linting a folder with eight threads, lint_with on several threads at once,
# the development server answering several clients at once, and the
# language server's message thread beside its lint worker.
tsan: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DBREVIX_SANITIZE=thread -DBREVIX_BENCH=OFF -DBREVIX_DESKTOP=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target brevix core_tests desktop_tests lsp_tests
	@TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp$(TSAN_SYMBOLIZER)" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) \
	  -R '^(cli_e2e_parallel|Concurrency\.|ConcurrentLint\.|ServeConcurrency\.|Server\.)'

# Builds the libFuzzer targets and runs each for FUZZ_SECONDS.
fuzz: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBREVIX_FUZZ=ON -DBREVIX_TESTS=OFF -DBREVIX_BENCH=OFF -DBREVIX_DESKTOP=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@scripts/run-fuzzers.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

bench: build
	@$(BUILD)/bench/core_bench
	@$(BUILD)/bench/docx_bench

# The Debian package: $(BUILD)/brevix_0.1.0_amd64.deb, and the VS Code
# extension: $(BUILD)/brevix.vsix (skipped with a note when npm is missing).
package: build
	@cmake --build $(BUILD) --target package >/dev/null
	@echo "Built $$(ls $(BUILD)/brevix_*_amd64.deb)"
	@if command -v npm >/dev/null 2>&1; then \
	  cd editors/vscode && npm ci --no-audit --no-fund --loglevel=error >/dev/null && \
	  { npm run --silent package -- -o $(abspath $(BUILD))/brevix.vsix >$(abspath $(BUILD))/vsix.log 2>&1 || \
	    { cat $(abspath $(BUILD))/vsix.log; exit 1; }; } && \
	  echo "Built $(BUILD)/brevix.vsix"; \
	else \
	  echo "npm is not installed, so the VS Code extension (editors/vscode) is not built"; \
	fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
