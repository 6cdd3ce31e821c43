# Two entry points: `make run` opens the window, `make test` runs every test.
# Both install what they need first (scripts/setup-deps).

JOBS ?= $(shell nproc)
RUN_BUILD := build/run
TEST_BUILD := build/test

.PHONY: run test bench deps build-run build-test clean

deps:
	scripts/setup-deps

build-run: deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(RUN_BUILD) --target ostravine -j $(JOBS)

run: build-run
	$(RUN_BUILD)/ostravine

build-test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_TEST_BUILD=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

# The tests run inside a private D-Bus session with an unlocked keyring and a
# virtual X display (scripts/test-session).
test: build-test
	scripts/test-session ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: build-run
	cmake --build $(RUN_BUILD) -j $(JOBS)
	scripts/test-session bench/run $(RUN_BUILD)

clean:
	rm -rf build
