# Entry points: `make test` runs every test (plain build, then sanitizers).
.PHONY: deps build demo test test-default test-asan clean

deps:
	./scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# Converts the synthetic sample course in a fresh install root and prints
# what the catalogue then holds.
demo: build
	./tools/demo/run-demo.sh

test-default: build
	ctest --preset default

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

test: test-default test-asan

clean:
	rm -rf build
