# The two commands of the README: `make run` and `make test`.
JOBS        ?= $(shell nproc)
BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
SAMPLE      := sample/Contacts.fp5
RUN_OUT     := $(BUILD)/run

.PHONY: all deps ui ui-test build build-asan test run sample fuzz fuzz-build fuzz-parse fuzz-bridge bench deb clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMORVELAN_SANITIZE=ON -DMORVELAN_BENCH=OFF

# The page: Node packages from the committed lock file, built into dist/ for the executable to embed.
ui/node_modules/.package-lock.json: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund

ui: deps ui/node_modules/.package-lock.json
	cd ui && npm run build

ui-test: ui
	cd ui && npm test

build: deps ui $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps ui $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) ui-test

sample: build
	$(BUILD)/fixtures/make-sample $(SAMPLE)

# The window, with the sample to open in it; without a display, the headless rescue of the sample.
run: sample
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Opening the window. The sample database to open in it: $(SAMPLE)"; \
	  $(BUILD)/app/morvelan-gui; \
	else \
	  echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set): running the headless rescue of the sample instead."; \
	  tools/run-sample.sh $(BUILD) $(SAMPLE); \
	fi

# The fuzz targets, each for FUZZ_SECONDS: `make fuzz` runs both, `make fuzz-parse` or
# `make fuzz-bridge` one.
fuzz: fuzz-parse fuzz-bridge

fuzz-build: deps ui
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVELAN_FUZZ=ON -DMORVELAN_TESTS=OFF -DMORVELAN_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target parse_fuzz bridge_fuzz

fuzz-parse: fuzz-build
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz/parse_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 \
	  $(FUZZ_BUILD)/corpus fuzz/corpus/parse

# The bridge's commands write where a message tells them: the target runs in a file system of its
# own, where only a fresh /tmp (its application folder included) and its output folder, which
# holds what it finds, are writable. The tree and the build are mounted again over the fresh /tmp,
# so that a checkout under /tmp keeps its target and seeds.
BRIDGE_RUN = $(abspath $(FUZZ_BUILD))/bridge-run
fuzz-bridge: fuzz-build
	mkdir -p $(BRIDGE_RUN)/corpus $(BRIDGE_RUN)/artifacts
	bwrap --ro-bind / / --tmpfs /tmp --ro-bind $(CURDIR) $(CURDIR) \
	  --ro-bind $(abspath $(FUZZ_BUILD)) $(abspath $(FUZZ_BUILD)) --bind $(BRIDGE_RUN) $(BRIDGE_RUN) \
	  --dev /dev --proc /proc \
	  --unshare-net --die-with-parent --chdir $(BRIDGE_RUN) \
	  --setenv HOME /tmp/morvelan-fuzz --setenv XDG_DATA_HOME /tmp/morvelan-fuzz/data \
	  $(abspath $(FUZZ_BUILD))/fuzz/bridge_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=16384 \
	  -dict=$(CURDIR)/fuzz/bridge.dict -artifact_prefix=$(BRIDGE_RUN)/artifacts/ \
	  $(BRIDGE_RUN)/corpus $(CURDIR)/fuzz/corpus/bridge

bench: sample
	$(BUILD)/bench/parse_bench
	$(BUILD)/bench/run_bench
	bench/headless_start.py $(BUILD) $(SAMPLE)
	app/tests/window/run-under-xvfb.sh bench/window_start.py $(BUILD)

# The Debian package of the installed application, written into the build folder.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) dist
