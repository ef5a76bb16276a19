# Everything runs through tools/env: on the host when it has CPython 3.14,
# otherwise in the Debian sid root that tools/env keeps.
SANITIZE ?= 0
ENV := tools/env
PYTEST_ARGS ?=

ifeq ($(SANITIZE),1)
BUILD_DIR := build/sanitize
CMAKE_FLAGS := -DOMBRIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
RUN := tools/sanitized
else
BUILD_DIR := build/release
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
RUN :=
endif

.PHONY: build build-clang test demo bench format clean

build:
	$(ENV) sh -c 'cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DOMBRIX_PROBE=ON -DOMBRIX_WERROR=ON \
		-DPython_EXECUTABLE="$$(command -v python3)" >/dev/null && \
		cmake --build $(BUILD_DIR) && \
		for f in $(BUILD_DIR)/_ombrix*.so; do \
			cp "$$f" "python/ombrix/.$${f##*/}.new" && mv "python/ombrix/.$${f##*/}.new" "python/ombrix/$${f##*/}"; done'

# The same sources must build with clang too.
build-clang:
	$(ENV) sh -c 'CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBRIX_PROBE=ON \
		-DOMBRIX_WERROR=ON -DPython_EXECUTABLE="$$(command -v python3)" >/dev/null && \
		cmake --build build/clang'

test: build
	OMBRIX_PROBE=$(CURDIR)/$(BUILD_DIR)/ombrix_probe OMBRIX_PROBE_MODULE_DIR=$(CURDIR)/$(BUILD_DIR) $(ENV) $(RUN) python3 -m pytest -q tests $(PYTEST_ARGS)

demo: build
	$(ENV) python3 tools/demo.py samples

# An ORT result of BENCH_PACKAGES packages (about 4 KB each) comes from the
# generator beside the checkout, where there is one.
BENCH_PACKAGES ?= 5000
GENERATOR := $(wildcard ../shared/tools/gen_ort_result.py)

bench: build
ifneq ($(GENERATOR),)
	python3 $(GENERATOR) $(BENCH_PACKAGES) > build/bench-ort-result.yml
	OMBRIX_YAML_EVENTS=$(CURDIR)/$(BUILD_DIR)/ombrix_yaml_events $(ENV) python3 bench/bench.py --ort-result build/bench-ort-result.yml $(BENCH_ARGS)
else
	$(ENV) python3 bench/bench.py $(BENCH_ARGS)
endif

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp')

clean:
	rm -rf build python/ombrix/_ombrix*.so
