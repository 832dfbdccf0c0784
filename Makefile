# The two commands of the README, and the benchmarks.
#   make run    install what is missing, build, run the cabinet
#               (SCENARIO=name: scripts/scenarios/name.txt on a blank card)
#   make test   install what is missing, build with the sanitizers, run every test
#   make bench  build optimised and run the benchmarks
#   make tsan   build the threaded suites with ThreadSanitizer and run them

ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1
# The test programs' sources are built with a precompiled header, which
# ccache caches only with these (a fresh clone's header times included).
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

# The frame outputs (libpng, libX11, libXext), the tests' virtual X server
# and PNG reader (xvfb, python3), the sample fonts' sources (FreeType and
# two Japanese fonts), sox to look at the run's sound file, and LLVM's
# linker (the build's links take half the default linker's time).
PACKAGES := g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev \
            zlib1g-dev libogg-dev libvorbis-dev libexpat1-dev libmimalloc-dev \
            libasound2-dev libpng-dev libx11-dev libxext-dev xvfb python3 \
            libfreetype-dev fonts-ipafont-gothic xfonts-shinonome sox lld
JOBS ?= $(shell nproc)
# Tests at a time in make test: as many as build jobs unless asked (the
# suites mostly compute; a few wait on real-time pacing and timeouts).
TEST_JOBS ?= $(JOBS)
# CI builds with QD7_WERROR=ON: warnings are errors there, so none comes
# back, while a newer compiler's new warnings do not break a developer's build.
QD7_WERROR ?= OFF

BUILD_TEST := $(ROOT)/build/test
BUILD_REL := $(ROOT)/build/release
BUILD_TSAN := $(ROOT)/build/tsan

.PHONY: deps test ci-time run bench bench-deps build-test build-release tsan clean FORCE

# Installs the missing packages of a list with apt-get, through sudo unless
# root; without sudo it says what to run. apt-get's output goes to a file.
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then sudo=; \
	  elif command -v sudo > /dev/null; then sudo=sudo; \
	  else \
	    echo "Missing packages:$$missing"; \
	    echo "Installing them needs root; as root, run:"; \
	    echo "  apt-get update && apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	  mkdir -p $(ROOT)/build; log=$(ROOT)/build/apt-get.log; \
	  echo "Installing:$$missing (apt-get's output: $$log)"; \
	  { $$sudo apt-get update && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y $$missing; } > $$log 2>&1 || \
	    { tail -20 $$log; echo "apt-get failed (its output: $$log)"; exit 1; }; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

# Line tables only (-g1): sanitizer reports keep their files and lines, and
# the build takes about a third less time than with full debug information.
# The seconds it took are kept for the line make test prints.
# The processor seconds of the build (its compilers and linkers) are kept
# too: unlike the elapsed ones they hardly depend on the machine's load.
build-test: deps
	@mkdir -p $(BUILD_TEST) && date +%s > $(BUILD_TEST)/build-start
	cmake -S $(ROOT) -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD7_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQD7_BENCH=OFF -DQD7_WERROR=$(QD7_WERROR)
	@bash -c 'TIMEFORMAT="%U %S"; { time cmake --build $(BUILD_TEST) -j $(JOBS) 2>&3; } 3>&2 2> $(BUILD_TEST)/build-cpu'
	@echo $$(( $$(date +%s) - $$(cat $(BUILD_TEST)/build-start) )) > $(BUILD_TEST)/build-seconds

# Ends with the budget's figures: build and test seconds, elapsed and on
# the processors (each test program adds its own to test-cpu.log), and
# the processor count.
test: build-test
	@start=$$(date +%s); cd $(BUILD_TEST) && rm -f test-cpu.log && QD7_TEST_CPU_LOG=$(BUILD_TEST)/test-cpu.log \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(TEST_JOBS); rc=$$?; \
	  echo "make test: build $$(cat build-seconds) s ($$(awk '{printf "%.0f", $$1 + $$2}' build-cpu) s of processor)," \
	    "tests $$(( $$(date +%s) - start )) s ($$(awk '{s += $$1} END {printf "%.0f", s}' test-cpu.log 2>/dev/null) s of processor," \
	    "$$(awk '{n += $$3} END {print n + 0}' test-cpu.log 2>/dev/null) tests run)," \
	    "$$(nproc) processors, JOBS=$(JOBS) TEST_JOBS=$(TEST_JOBS)"; exit $$rc

# What CI pays on a new machine: a clean build without the compiler cache,
# then every test.
ci-time:
	rm -rf $(BUILD_TEST)
	CCACHE_DISABLE=1 $(MAKE) test

# The threaded suites under ThreadSanitizer: the sound system and the audio
# mixer whole, and of the application and hardware suites the jobs, the
# resource loader, the board link and the backup writer, and the collision
# system's node contacts, tree walks, thread slots and threads, the network
# core's posters beside its update thread, and the chain units on parallel
# lines with job contacts, and the party jump game's waves with its veils
# drawn on draw threads, and a query read beside a draw, and grass draws
# recorded on job threads between the winds' moves, and the depth of
# field's circle constants written back by two draws, and the viewer's
# walking figure, its schedule and its shadow on parallel lines. Only their test
# programs are built; each ctest label is a test program. Left out: the
# long tests that run on one thread only (a stepped mixer without the
# stream thread, loads of mutated files), most of the time and nothing for
# ThreadSanitizer to see.
TSAN_PROGRAMS := test_engine_sound test_platform_audio test_engine_app test_game_hardware test_engine_collision \
                 test_engine_effect test_platform_gfx test_engine_network test_engine_physics test_engine_light \
                 test_engine_world test_engine_environment test_engine_render test_game_party test_engine_scenefx \
                 test_game_shell
TSAN_OPTIONS_ALL := halt_on_error=1 second_deadlock_stack=1 suppressions=$(ROOT)/tests/tsan.supp
TSAN_ONE_THREAD := ^(SampleBgm\..*|StreamVoices\.LoopingStreamsPlay.*|StreamVoices\.DamagedFiles.*|SoundPhysicsTables\.MutatedFiles.*|Backup\.TheLoadSurvivesMutatedCards)$$
tsan: deps
	cmake -S $(ROOT) -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD7_TSAN=ON -DQD7_TEST_BY_SUITE=OFF \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DQD7_BENCH=OFF
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target $(TSAN_PROGRAMS)
	cd $(BUILD_TSAN) && export TSAN_OPTIONS="$(TSAN_OPTIONS_ALL)" && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_(engine_sound|platform_audio)$$' -E '$(TSAN_ONE_THREAD)' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_(engine_app|game_hardware)$$' -E '$(TSAN_ONE_THREAD)' \
	    -R '^(Jobs|JobsSetup|DelayJobs|Res|Backup|BoardLink|BoardPeer|CrossedReplies|FullSpeed|Replies)\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_collision$$' \
	    -R '^(NodeContacts|DynamicTree|CollisionSystem|CollisionHelpers|CollisionWalkThreads|StaticBodies|SkinnedBodies|StaticWorldScene|StaticQueryThreads|GeometryGroups|GeometryUnits|ScrollCollisionModels|PlacementUnits|FigureScene)\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_platform_gfx$$' -R '^((Raster|RasterLit|RasterMaskVolume|RasterSkyStages|Gfx)\.|RasterFilterStages\.AQueryIsRead)' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_light$$' -R '^(LightThreads|ShadowThreads|OcclusionThreads)\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_effect$$' \
	    -R '^(GpuParticles\.SixteenThreads.*|ParticleSpriteDraw\.SixteenDrawThreads.*|EffectSystem\.RandomSources|EffectSystem\.FilterEntriesFromJobThreads|EffectLists\.LoadsOnTheLoaderThread.*)$$' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_network$$' -R '^NetThreads\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_physics$$' -R '^ChainThreads\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_world$$' -R '^(ZoneThreads|AIThreads)\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_environment$$' -R '^(SkyThreads|GrassSwing|WindThreads|GrassDrawThreads|GrassThreads|Grass2Threads|CloudThreads)\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_render$$' -R '^(FrameMemory|DofThreads)\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_game_party$$' -R '^JumpThreads\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_engine_scenefx$$' -R '^(WaterThreads|SimWaterThreads|CaptureThreads|YuvThreads)\.' && \
	  ctest --output-on-failure -j $(JOBS) -L '^test_game_shell$$' -R '^InGame\.(TheWalkingFigureAndItsShadowMoveInTheSameFrame|TheLightsScenariosManagedLocalShadowsKeepDarkeningTheGround)$$'

# What make run needs; the benchmarks are make bench's (QD7_BENCH=ON).
build-release: deps
	cmake -S $(ROOT) -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD7_TESTS=OFF -DQD7_BENCH=OFF \
	  -DQD7_WERROR=$(QD7_WERROR) --log-level=NOTICE
	cmake --build $(BUILD_REL) -j $(JOBS)

RUN_DIR ?= $(ROOT)/run
# The build tree the cabinet runs from (the tests run it on theirs).
RUN_BUILD ?= $(BUILD_REL)

# The cabinet folder with its simulated peers; the screens go to run/frames
# (and to a window when there is a display) until Ctrl-C. The recipe's
# target is a file the script keeps while it runs: on SIGINT or SIGHUP make
# deletes it and waits, and the script, seeing it gone, ends the cabinet
# (make passes SIGTERM on itself). SCENARIO=name plays
# scripts/scenarios/name.txt on a blank card instead of the usual player;
# the script checks the name, so it reaches it only through the environment.
export SCENARIO
run: $(RUN_DIR)/running
$(RUN_DIR)/running: $(if $(filter $(BUILD_REL),$(RUN_BUILD)),build-release,FORCE)
	$(ROOT)/scripts/run-cabinet.sh --mark $@ $(RUN_BUILD) $(RUN_DIR)
FORCE:

# Libraries only the benchmarks compare against.
BENCH_PACKAGES := libccd-dev libosmesa6-dev

bench-deps: deps
	$(call install_missing,$(BENCH_PACKAGES))

bench: bench-deps
	cmake -S $(ROOT) -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD7_TESTS=OFF -DQD7_BENCH=ON \
	  -DQD7_WERROR=$(QD7_WERROR)
	cmake --build $(BUILD_REL) -j $(JOBS)
	@set -e; for b in $(BUILD_REL)/bench/bench_*; do if [ -x "$$b" ]; then "$$b"; fi; done

clean:
	rm -rf $(ROOT)/build
