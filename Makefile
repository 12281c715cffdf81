# The two commands a newcomer needs:
#   make run    installs what is missing, builds the program and starts it against a sample pack
#               served on 127.0.0.1 (scripts/run-sample.sh)
#   make test   installs what is missing, builds everything and runs every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps ui configure build test test-cpp test-ui run clean

all: build

deps:
	@scripts/install-deps.sh

# The page: npm packages (npm ci) and its build output ui/dist, which the program embeds.
ui: deps
	@scripts/build-ui.sh

configure: deps ui
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: test-ui test-cpp

test-cpp: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600

test-ui: ui
	@scripts/test-ui.sh

# Extra arguments for the program: make run ARGS="--theme dark --window-width 1200"
run: build
	scripts/run-sample.sh $(BUILD_DIR) $(ARGS)

clean:
	rm -rf $(BUILD_DIR)
