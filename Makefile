# Vorlunex: set up, build, run, test.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 4)
ARGS  ?=
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test bench sanitize tsan fuzz catalogue clean

all: build

setup:
	@scripts/setup-deps.sh

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS); \
	fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/vorlunex $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@for b in $(BUILD)/bench/*; do \
	  if [ -x "$$b" ] && [ -f "$$b" ]; then echo "== $$(basename $$b)"; "$$b" || exit 1; fi; \
	done

# Whole build with AddressSanitizer + UndefinedBehaviorSanitizer.
sanitize: setup
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLUNEX_SANITIZE=ON
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

# Whole build with ThreadSanitizer.
tsan: setup
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLUNEX_TSAN=ON
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang; not part of `make test`): builds them in
# build-fuzz and runs each for FUZZ_TIME seconds, FUZZ_JOBS at once.
# FUZZ_TARGETS picks some ("tap zip"); FUZZ_TIME=0 only builds.
FUZZ_TIME ?= 120
FUZZ_JOBS ?= 6
FUZZ_TARGETS ?=
fuzz: setup
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORLUNEX_FUZZ=ON
	@cmake --build build-fuzz --target fuzzers -j $(JOBS)
	@if [ "$(FUZZ_TIME)" != 0 ]; then fuzz/run.sh build-fuzz $(FUZZ_TIME) $(FUZZ_JOBS) $(FUZZ_TARGETS); fi

# The catalogue from the public ZXDB database's MySQL script (plain or zipped):
# make catalogue ZXDB=ZXDB_mysql.sql.zip writes $(BUILD)/Vorlunex.db.
ZXDB ?=
catalogue:
	@if [ -z "$(ZXDB)" ]; then echo "make catalogue ZXDB=ZXDB_mysql.sql[.zip]"; exit 2; fi
	@mkdir -p $(BUILD)
	@python3 scripts/catalogue_make.py --zxdb "$(ZXDB)" -o $(BUILD)/Vorlunex.db

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
