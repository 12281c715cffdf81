# The two commands a newcomer needs:
#   make run    installs what is missing, builds the program (and the page it embeds, not the
#               tests) and starts it against a sample pack served on 127.0.0.1
#               (scripts/run-sample.sh)
#   make test   installs what is missing, builds everything and runs every test
# Hardening runs, each in a build folder of its own:
#   make test-sanitize   every test under address and undefined-behaviour sanitizers (build-asan),
#                        but the page's end-to-end run, which drives the whole program
#   make test-tsan       the test programs that start threads, under the thread sanitizer (build-tsan)
#   make fuzz-ci         every fuzz target for FUZZ_SECONDS (7) each (build-fuzz, clang)
#   make fuzz            the same for a longer time (FUZZ_SECONDS=60 unless given)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
# The test programs whose code under test runs on more than one thread.
TSAN_TESTS ?= core_installer_runner_segmented_download_test \
  core_installer_runner_archive_download_test core_installer_runner_operation_driver_test \
  core_installer_runner_zip_extraction_test core_installer_runner_folder_steps_test \
  core_installer_runner_forge_step_test core_zip_zip_archive_test core_launchers_launchers_test \
  core_net_http_client_test core_platform_process_test core_installer_utils_install_lock_test \
  app_install_commands_test app_dispatcher_test app_guarded_test shell_runtime_test \
  shell_outgoing_queue_test shell_app_core_test shell_application_test \
  core_faults_network_faults_test core_faults_full_disk_test core_faults_killed_install_test \
  core_faults_allocation_failure_test
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

.PHONY: all deps ui configure build program test test-cpp test-ui run clean \
  test-sanitize test-tsan fuzz-build fuzz-ci fuzz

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

# The program alone, with the page it embeds: what `make run` starts.
program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target veltrane-setup

test: test-ui test-cpp

test-cpp: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600

test-ui: ui
	@scripts/test-ui.sh

# Extra arguments for the program: make run ARGS="--theme dark --window-width 1200"
run: program
	scripts/run-sample.sh $(BUILD_DIR) $(ARGS)

test-sanitize: deps ui
	cmake -S . -B $(ASAN_DIR) -G Ninja -DVELTRANE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) --timeout 900 -E page_e2e

test-tsan: deps ui
	cmake -S . -B $(TSAN_DIR) -G Ninja -DVELTRANE_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
	  echo "== $$t"; \
	  $(TSAN_ENV) $(TSAN_DIR)/tests/$$t --gtest_brief=1 || exit 1; \
	done

fuzz-build: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G Ninja -DVELTRANE_FUZZ=ON \
	  -DVELTRANE_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all

fuzz-ci: FUZZ_SECONDS ?= 7
fuzz-ci: fuzz-build
	FUZZ_BUILD_DIR=$(FUZZ_DIR) fuzz/run.sh $(FUZZ_SECONDS)

fuzz: FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	FUZZ_BUILD_DIR=$(FUZZ_DIR) fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR)
