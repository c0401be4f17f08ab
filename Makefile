# Entry points: `make test` runs every test (layer check, plain build, then sanitizers).
.PHONY: deps build demo test check-layers test-default test-asan clean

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

# Every include and link points down the layer order and stays within what
# its target links (scripts/check-layers; its self-test first).
check-layers: build
	./scripts/check-layers --self-test
	./scripts/check-layers build/default

test: check-layers test-default test-asan

clean:
	rm -rf build
