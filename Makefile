# The front door. `make test` installs what is missing, builds everything and runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps configure build test demo windows clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	bash scripts/run-tests.sh $(BUILD)

demo: build
	bash scripts/demo.sh $(BUILD)

# The Windows x64 tool, cross-compiled with mingw-w64: build-win/chipreg.exe, the simulator as
# build-win/sim/ftd2xx.dll and build-win/chipreg-windows-x64.zip.
windows: deps
	bash scripts/windows-build.sh build-win

clean:
	rm -rf $(BUILD)
