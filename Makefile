# The two commands of the README, and the benchmarks.
#   make run    install what is missing, build, run the cabinet
#               (SCENARIO=name: scripts/scenarios/name.txt on a blank card)
#   make test   install what is missing, build with the sanitizers, run every test
#   make bench  build optimised and run the benchmarks
#   make tsan   build the threaded suites with ThreadSanitizer and run them

ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

# The frame outputs (libpng, libX11, libXext), the tests' virtual X server
# and PNG reader (xvfb, python3), the sample fonts' sources (FreeType and
# two Japanese fonts).
PACKAGES := g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev \
            zlib1g-dev libogg-dev libvorbis-dev libexpat1-dev libmimalloc-dev \
            libasound2-dev libpng-dev libx11-dev libxext-dev xvfb python3 \
            libfreetype-dev fonts-ipafont-gothic xfonts-shinonome sox
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc)

BUILD_TEST := $(ROOT)/build/test
BUILD_REL := $(ROOT)/build/release
BUILD_TSAN := $(ROOT)/build/tsan

.PHONY: deps test run bench bench-deps build-test build-release tsan clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

# Line tables only (-g1): sanitizer reports keep their files and lines, and
# the build takes about a third less time than with full debug information.
build-test: deps
	cmake -S $(ROOT) -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD7_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQD7_BENCH=OFF
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: build-test
	cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The threaded suites under ThreadSanitizer: the sound system and the audio
# mixer whole, and of the application and hardware suites the jobs, the
# resource loader, the board link and the backup writer. Only their test
# programs are built; each ctest label is a test program. Left out: the
# long tests that run on one thread only (a stepped mixer without the
# stream thread, loads of mutated files), most of the time and nothing for
# ThreadSanitizer to see.
TSAN_PROGRAMS := test_engine_sound test_platform_audio test_engine_app test_game_hardware
TSAN_OPTIONS_ALL := halt_on_error=1 second_deadlock_stack=1 suppressions=$(ROOT)/tests/tsan.supp
TSAN_ONE_THREAD := ^(SampleBgm\..*|StreamVoices\.LoopingStreamsPlay.*|StreamVoices\.DamagedFiles.*|SoundPhysicsTables\.MutatedFiles.*|Backup\.TheLoadSurvivesMutatedCards)$$
tsan: deps
	cmake -S $(ROOT) -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD7_TSAN=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQD7_BENCH=OFF
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target $(TSAN_PROGRAMS)
	cd $(BUILD_TSAN) && export TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)" && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_(engine_sound|platform_audio)$$' -E '$(TSAN_ONE_THREAD)' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_(engine_app|game_hardware)$$' -E '$(TSAN_ONE_THREAD)' \
	    -R '^(Jobs|JobsSetup|DelayJobs|Res|Backup|BoardLink|BoardPeer|CrossedReplies|FullSpeed|Replies)\.'

build-release: deps
	cmake -S $(ROOT) -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD7_TESTS=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)

RUN_DIR := $(ROOT)/run

# The cabinet folder with its simulated peers; the screens go to run/frames
# (and to a window when there is a display) until Ctrl-C. SCENARIO=name
# plays scripts/scenarios/name.txt on a blank card instead of the usual
# player; the script checks the name, so it reaches it only through the
# environment.
export SCENARIO
run: build-release
	$(ROOT)/scripts/run-cabinet.sh $(BUILD_REL) $(RUN_DIR)

# Libraries only the benchmarks compare against.
BENCH_PACKAGES := libccd-dev libosmesa6-dev

bench-deps: deps
	@missing=""; for p in $(BENCH_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

bench: bench-deps build-release
	@set -e; for b in $(BUILD_REL)/bench/bench_*; do if [ -x "$$b" ]; then "$$b"; fi; done

clean:
	rm -rf $(ROOT)/build
