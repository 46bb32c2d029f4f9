# Ombrel: `make run` runs the program, `make test` runs every test.
# Both install what is missing first (scripts/install-deps).

BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps web configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps

web: deps
	@if [ -f web/package.json ]; then \
	  if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then \
	    (cd web && npm ci --no-audit --no-fund); \
	  fi; \
	fi

configure: web
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	@cmake --build $(BUILD)

run: build
	@bash scripts/run-app $(BUILD)/bin/qelvar

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $$(nproc)

bench: build
	@bash bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
