# Everything runs through tools/env: on the host when it has CPython 3.14,
# otherwise in the Debian sid root that tools/env keeps.
SANITIZE ?= 0
ENV := tools/env
PYTEST_ARGS ?=

# The free-threaded CPython 3.13 that tools/ft-python builds once in the
# root, plain and with ThreadSanitizer. They take pytest from the root's
# Debian packages.
FT_PYTHON := /opt/python3.13t/bin/python3.13t
TSAN_PYTHON := /opt/python3.13t-tsan/bin/python3.13t
DEBIAN_PACKAGES := /usr/lib/python3/dist-packages
THREAD_TESTS := tests/test_threads.py tests/test_per_type_classes.py tests/test_free_threading.py \
	tests/test_long_calls.py tests/test_exit_and_fork.py \
	tests/test_conversion_threads.py tests/test_record_classes.py tests/test_windowed_reading.py

ifeq ($(SANITIZE),1)
BUILD_DIR := build/sanitize
CMAKE_FLAGS := -DOMBRIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
RUN := tools/sanitized
else
BUILD_DIR := build/release
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
RUN :=
endif

.PHONY: build build-ft build-clang build-tsan test test-default test-ft test-tsan demo bench fuzz format clean \
	wheel wheel-check sdist

# The default interpreter of the environment.
build:
	$(ENV) tools/build $(BUILD_DIR) python3 python/ombrix $(CMAKE_FLAGS)

# The free-threaded interpreter; its extension goes beside the default one.
build-ft:
	$(ENV) sh -c 'tools/ft-python >/dev/null && \
		tools/build build/ft $(FT_PYTHON) python/ombrix -DCMAKE_BUILD_TYPE=Release'

# The same sources must build with clang too.
build-clang:
	$(ENV) sh -c 'CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRIX_PROBE=ON \
		-DOMBRIX_WERROR=ON -DPython_EXECUTABLE="$$(command -v python3)" >/dev/null && \
		cmake --build build/clang'

# The whole suite on the default interpreter and on the free-threaded one;
# the sanitizer build runs on the default interpreter only.
ifeq ($(SANITIZE),1)
test: test-default
else
test: test-default test-ft
endif

test-default: build
	OMBRIX_PROBE=$(CURDIR)/$(BUILD_DIR)/ombrix_probe OMBRIX_PROBE_MODULE_DIR=$(CURDIR)/$(BUILD_DIR) \
		$(ENV) $(RUN) python3 -m pytest -q tests $(PYTEST_ARGS)

test-ft: build-ft
	OMBRIX_PROBE=$(CURDIR)/build/ft/ombrix_probe OMBRIX_PROBE_MODULE_DIR=$(CURDIR)/build/ft \
		PYTHONPATH=$(DEBIAN_PACKAGES) $(ENV) $(FT_PYTHON) -m pytest -q tests $(PYTEST_ARGS)
	$(ENV) $(FT_PYTHON) -c 'import sys, ombrix.ort as o; \
		o.LicenseClassifications.from_yaml_file("samples/license-classifications.yml").categories; \
		assert not sys._is_gil_enabled(), "the GIL is on"; print("$(FT_PYTHON): the GIL stays off")'

# The thread tests on ThreadSanitizer builds of the free-threaded interpreter
# and of the extension (clang). The extension has a package folder of its
# own, so that the in-place one stays importable by the plain interpreter.
build-tsan:
	$(ENV) sh -c 'tools/ft-python tsan >/dev/null && \
		CXX=clang++ tools/build build/tsan $(TSAN_PYTHON) build/tsan/python/ombrix \
			-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_TSAN=ON && \
		cp python/ombrix/*.py build/tsan/python/ombrix/'

test-tsan: build-tsan
	OMBRIX_PROBE=$(CURDIR)/build/tsan/ombrix_probe OMBRIX_PROBE_MODULE_DIR=$(CURDIR)/build/tsan \
		TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tools/tsan.supp" \
		$(ENV) sh -c 'PATH="/usr/lib/llvm-$$(clang -dumpversion | cut -d. -f1)/bin:$$PATH" \
			PYTHONPATH=$(CURDIR)/build/tsan/python:$(DEBIAN_PACKAGES) \
			$(TSAN_PYTHON) -m pytest -q -p no:cacheprovider $(THREAD_TESTS) $(PYTEST_ARGS)'

demo: build
	$(ENV) python3 tools/demo.py samples

# An ORT result of BENCH_PACKAGES packages (about 4 KB each) comes from the
# generator beside the checkout, where there is one. Speed on the default
# interpreter, then parallel scaling on 1 to 8 threads of the free-threaded
# one, of separate documents of that result (or of license classifications).
BENCH_PACKAGES ?= 5000
# BENCH_LARGE=1 adds results of BENCH_SIZES packages (10 MB to 1 GB of YAML):
# throughput and peak memory against size beside the anchors, with the goals
# as ratios, drawn to docs/performance.png, and the largest loaded,
# navigated, converted and written end to end. The results are generated
# into a folder of their own under build/, removed afterwards.
BENCH_SIZES ?= 2500 5000 12500 62500 125000 250000
GENERATOR := $(wildcard ../shared/tools/gen_ort_result.py)

bench: build build-ft
ifneq ($(GENERATOR),)
	python3 $(GENERATOR) $(BENCH_PACKAGES) > build/bench-ort-result.yml
	OMBRIX_YAML_EVENTS=$(CURDIR)/$(BUILD_DIR)/ombrix_yaml_events OMBRIX_PROBE_MODULE_DIR=$(CURDIR)/$(BUILD_DIR) \
		$(ENV) python3 bench/bench.py --ort-result build/bench-ort-result.yml $(BENCH_ARGS)
	OMBRIX_PROBE_MODULE_DIR=$(CURDIR)/build/ft PYTHONPATH=$(DEBIAN_PACKAGES) \
		$(ENV) $(FT_PYTHON) bench/bench.py --scaling --ort-result build/bench-ort-result.yml
else
	$(ENV) python3 bench/bench.py $(BENCH_ARGS)
	OMBRIX_PROBE_MODULE_DIR=$(CURDIR)/build/ft PYTHONPATH=$(DEBIAN_PACKAGES) \
		$(ENV) $(FT_PYTHON) bench/bench.py --scaling
endif
ifeq ($(BENCH_LARGE),1)
ifneq ($(GENERATOR),)
	sizes=$$(mktemp -d build/bench-sizes.XXXXXX) && trap 'rm -rf "$$sizes"' EXIT && \
	for n in $(BENCH_SIZES); do python3 $(GENERATOR) $$n > $$sizes/$$n.yml || exit 1; done && \
	$(ENV) python3 bench/scale.py --end-to-end $$sizes/$(lastword $(BENCH_SIZES)).yml \
		--plot docs/performance.png $(foreach n,$(BENCH_SIZES),$$sizes/$(n).yml)
endif
endif

# libFuzzer targets (clang, ASan+UBSan) in build/fuzz, each run for
# FUZZ_SECONDS (FUZZ_TARGETS=... names some); not part of the tests. The
# release build writes the JSON forms of the seeds.
FUZZ_SECONDS ?= 60

fuzz: build
	FUZZ_SECONDS=$(FUZZ_SECONDS) $(ENV) fuzz/run $(FUZZ_TARGETS)

# Wheels in dist/ for CPython 3.11 to 3.14 and the free-threaded 3.13, whose
# extension needs nothing but glibc and libgcc_s (tools/wheel prints which
# glibc), and their check where there is no compiler and no libyaml, the
# test suite run against each; the sdist, built by pip where everything is
# at hand, and refused with one line for each build requirement taken away.
# The first run makes two Debian roots of their own.
wheel:
	tools/wheel

sdist:
	python3 tools/wheel.py sdist dist

wheel-check: wheel sdist
	tools/wheel-check
	tools/sdist-check

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'fuzz/*.cpp' 'fuzz/*.hpp')

clean:
	rm -rf build dist python/ombrix/_ombrix*.so
