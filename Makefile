# The two commands of the README: `make run` and `make test`.
# Everything builds with CMake under build*/; this file only strings the steps.

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
BENCHB  ?= build-bench
FUZZB   ?= build-fuzz
CLANGB  ?= build-clang
CMAKE_FLAGS ?=

DEBB    ?= build-deb

.PHONY: all deps deps-test build test-build run install uninstall deb lint-man lint-layers test test-unit test-e2e test-asan test-tsan test-clang format-check format bench fuzz clean

all: build

# What building and running need (make build, run, install); the tests'
# packages come with make test and its parts alone.
deps:
	@bash scripts/deps.sh build

deps-test:
	@bash scripts/deps.sh test

$(BUILD)/CMakeCache.txt:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The logger in demo/, with the sample files of examples/ (an operator's
# own changes to demo/ are kept). tavo ends with 1 after its exit command and
# 0 after Esc at the log-name prompt: both are a normal end.
# Built quietly: on a built tree nothing is printed before tavo's own start;
# a failed build shows its log.
run: deps $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) > $(BUILD)/make-run.log 2>&1 || { cat $(BUILD)/make-run.log; exit 1; }
	@mkdir -p demo && for f in examples/*; do [ -e demo/$$(basename $$f) ] || cp $$f demo/; done
	@cd demo && ../$(BUILD)/tavo $(ARGS); rc=$$?; [ $$rc -le 1 ] || { echo "tavo ended with code $$rc"; exit $$rc; }

# make install [PREFIX=/usr/local] [DESTDIR=...] puts the stripped programs,
# the manual pages, the samples and the documents in place; make uninstall
# with the same PREFIX and DESTDIR removes exactly what it put there.
PREFIX  ?= /usr/local
install: deps $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) > $(BUILD)/make-install.log 2>&1 || { cat $(BUILD)/make-install.log; exit 1; }
	@bash scripts/install.sh install $(BUILD) "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@bash scripts/install.sh uninstall "$(PREFIX)" "$(DESTDIR)"

# The Debian package tavo_<version>_<arch>.deb, built with dpkg-buildpackage
# from a copy of the tree under $(DEBB) and checked with lintian.
deb:
	@bash scripts/deps.sh deb
	@bash scripts/deb.sh $(DEBB)

# The manual pages must render without a warning, and name the version
# the programs and the package name.
lint-man: deps-test
	@mandoc -T lint -W warning docs/man/*.1
	@bash scripts/versions.sh

# Every #include of src/ keeps to the layers the CMake link lines state.
lint-layers:
	@python3 scripts/layers.py

# A plain build (make build, make run) shows warnings but is not stopped by
# them: a user's compiler may know warnings ours does not. The builds of
# make test below and of make fuzz turn warnings into errors.
# The tests' build: the tree of make build with its tests on.
test-build: deps-test
	@cmake -S . -B $(BUILD) -DTAVO_TESTS=ON $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: test-build format-check lint-man lint-layers
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -j 4 -L e2e
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-clang

test-unit: test-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

test-e2e: test-build
	cd $(BUILD) && ctest --output-on-failure -j 4 -L e2e

test-asan: deps-test
	cmake -S . -B $(ASAN) -DTAVO_SANITIZE=ON -DTAVO_TESTS=ON -DTAVO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -L unit

# The threaded tests (gtest names with "Threaded") live in the keyer, the
# platform, the rig, the serial link and the voice memory; only their test
# programs are built with ThreadSanitizer.
test-tsan: deps-test
	cmake -S . -B $(TSAN) -DTAVO_TSAN=ON -DTAVO_TESTS=ON -DTAVO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(TSAN) -j $(JOBS) --target tests_keyer tests_platform tests_rig tests_serial tests_share tests_voice
	cd $(TSAN) && ctest --output-on-failure -j $(JOBS) -L unit -R Threaded

# Everything (tests included) built once with clang, warnings as errors, in
# Release and without ALSA, so that the code stays clean for those builds too.
test-clang: deps-test
	CXX=clang++ cmake -S . -B $(CLANGB) -DTAVO_TESTS=ON -DTAVO_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_ALSA=ON $(CMAKE_FLAGS)
	cmake --build $(CLANGB) -j $(JOBS)

format-check:
	@bash scripts/format.sh --check

format:
	@bash scripts/format.sh

bench: deps-test
	cmake -S . -B $(BENCHB) -DTAVO_BENCH=ON -DTAVO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	@cmake --build $(BENCHB) -j $(JOBS) > $(BENCHB)/build.log 2>&1 || { cat $(BENCHB)/build.log; exit 1; }
	@for b in $(BENCHB)/*_bench; do n=$$(basename $$b); \
	  echo "== $$n: $$(sed -n '1s|^// ||p' bench/$$n.cpp)"; $$b || exit 1; done

fuzz: deps-test
	CXX=clang++ cmake -S . -B $(FUZZB) -DTAVO_FUZZ=ON -DTAVO_TESTS=OFF -DTAVO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(FUZZB) -j $(JOBS)
	@for f in $(FUZZB)/*_fuzz; do echo "== $$f"; $$f -max_total_time=$${FUZZ_SECONDS:-30} || exit 1; done

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(BENCHB) $(FUZZB) $(CLANGB) $(DEBB)
