# Entry points: `make test` runs every test (plain build, then sanitizers).
.PHONY: deps build test test-default test-asan clean

deps:
	./scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

test-default: build
	ctest --preset default

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

test: test-default test-asan

clean:
	rm -rf build
