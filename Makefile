# The two commands of the README: `make run` and `make test`.
# Everything builds with CMake under build*/; this file only strings the steps.

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
BENCHB  ?= build-bench
FUZZB   ?= build-fuzz
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-unit test-e2e test-asan test-tsan format-check format bench fuzz clean

all: build

deps:
	@bash scripts/deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The logger in demo/, with the sample files of examples/ (an operator's
# own changes to demo/ are kept). tavo ends with 1 after its exit command and
# 0 after Esc at the log-name prompt: both are a normal end.
run: build
	@mkdir -p demo && for f in examples/*; do [ -e demo/$$(basename $$f) ] || cp $$f demo/; done
	@cd demo && ../$(BUILD)/tavo $(ARGS); rc=$$?; [ $$rc -le 1 ] || { echo "tavo ended with code $$rc"; exit $$rc; }

test: build format-check
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -j 4 -L e2e
	$(MAKE) test-asan
	$(MAKE) test-tsan

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

test-e2e: build
	cd $(BUILD) && ctest --output-on-failure -j 4 -L e2e

test-asan: deps
	cmake -S . -B $(ASAN) -DTAVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L unit

# The threaded tests (gtest names with "Threaded") live in the keyer, the
# platform, the rig, the serial link and the voice memory; only their test
# programs are built with ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN) -DTAVO_TSAN=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(TSAN) -j $(JOBS) --target tests_keyer tests_platform tests_rig tests_serial tests_voice
	cd $(TSAN) && ctest --output-on-failure -j $(JOBS) -L unit -R Threaded

format-check:
	@bash scripts/format.sh --check

format:
	@bash scripts/format.sh

bench: deps
	cmake -S . -B $(BENCHB) -DTAVO_BENCH=ON -DTAVO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BENCHB) -j $(JOBS)
	@for b in $(BENCHB)/*_bench; do echo "== $$b"; $$b || exit 1; done

fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZB) -DTAVO_FUZZ=ON -DTAVO_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(FUZZB) -j $(JOBS)
	@for f in $(FUZZB)/*_fuzz; do echo "== $$f"; $$f -max_total_time=$${FUZZ_SECONDS:-30} || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(BENCHB) $(FUZZB)
