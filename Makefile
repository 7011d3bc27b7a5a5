# The two commands a new user needs: `make run` and `make test`.
# Both install what is missing first (scripts/install-deps.sh), then build.

.PHONY: all deps build run test build-sanitize test-sanitize clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/orvandel

test: build
	ctest --preset default

build-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize

test-sanitize: build-sanitize
	ctest --preset sanitize

clean:
	rm -rf build build-sanitize
