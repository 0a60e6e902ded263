# The two commands the README promises. Both set up a fresh Debian 12 machine first.
#   make run   installs what is missing, builds, starts the application
#   make test  the same set-up, the formatting check, the build, then every test (plus the sanitizer
#              builds of engine and runtime)

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: run test deps format-check build build-asan build-tsan fuzz gallery clean install-udev-rule

deps:
	@scripts/install-deps

# Every C++ file as .clang-format has it; a difference fails with the command that fixes it.
format-check: deps
	@scripts/check-format

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_PURE_ONLY=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The runtime's thread pool, decode steps and model engine threads under ThreadSanitizer (the text
# engine has no threads of its own, so only the runtime's directory is built).
build-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_PURE_ONLY=ON >/dev/null
	@cmake --build $(TSAN_BUILD) --target runtime/all -j $(JOBS)

# Wayland sessions without the desktop portals: lets the user of the session in front (and no one else)
# create quorvel's virtual keyboard (run as root; reading the keyboards stays the "input" group's).
UDEV_RULES_DIR ?= /etc/udev/rules.d
install-udev-rule:
	install -D -m 0644 platform/wayland/udev/70-quorvel-uinput.rules $(DESTDIR)$(UDEV_RULES_DIR)/70-quorvel-uinput.rules
	@if [ -z "$(DESTDIR)" ] && command -v udevadm >/dev/null; then \
		udevadm control --reload-rules && udevadm trigger --name-match=uinput || true; fi

run: build
	@if [ -x $(BUILD)/app/quorvel ]; then exec scripts/run-app $(BUILD)/app/quorvel; \
	 else echo "make run: the application is not built yet; the libraries and tools are in $(BUILD)/"; fi

test: format-check build build-asan build-tsan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=suppressions=$(CURDIR)/runtime/tsan.supp:second_deadlock_stack=1 \
		ctest --output-on-failure -L runtime -j $(JOBS) --timeout 600
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# Every fuzz target (libFuzzer, clang, AddressSanitizer and UBSan), each for FUZZ_SECONDS seconds, one
# after the other: the text engine's, the model-file readers', the SVG path parser's and those of the
# files, answers and streams core and the platform read (every qv_fuzz_target, listed by the build in
# $(FUZZ_BUILD)/fuzz-targets.txt). FUZZ_TARGETS="a b" runs only those. Each grows its corpus in
# $(FUZZ_BUILD)/corpus/<name> from its seeds; a finding leaves its input there as crash-<hash> (or
# timeout-, leak-, oom-) and fails the run.
FUZZ_TARGETS ?=

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_PURE_ONLY=OFF -DQV_FUZZ=ON \
		-DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow" >/dev/null
	@cmake --build $(FUZZ_BUILD) --target $(if $(FUZZ_TARGETS),$(FUZZ_TARGETS:%=%_fuzz),fuzzers) -j $(JOBS)
	@set -e; while read -r name binary seeds; do \
		case " $(or $(FUZZ_TARGETS),$$name) " in *" $$name "*) ;; *) continue ;; esac; \
		mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
		echo "fuzz: $$name for $(FUZZ_SECONDS) s"; \
		(cd $(FUZZ_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 $$binary -max_total_time=$(FUZZ_SECONDS) \
			-max_len=4096 -timeout=30 -rss_limit_mb=4096 -artifact_prefix=corpus/$$name/ corpus/$$name $$seeds \
			</dev/null); \
	done < $(FUZZ_BUILD)/fuzz-targets.txt

# The UI kit's controls in each of their states as PNG files at ratios 1 and 2, in $(BUILD)/gallery.
gallery: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) --target qv-gallery -j $(JOBS)
	@QT_QPA_PLATFORM=offscreen $(BUILD)/ui/kit/tools/qv-gallery $(BUILD)/gallery

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
