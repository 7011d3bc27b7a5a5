# The two commands a new user needs: `make run` and `make test`.
# Both install what is missing first (scripts/install-deps.sh), then build.

.PHONY: all deps build run test build-sanitize test-sanitize fuzz resources package package-check smoke clean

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

# A Debian package of the program in build/.
package: build
	cd build && cpack -G DEB

# The package as Debian checks it: lintian with no error and no warning, the
# metainfo file valid, the manual page readable.
package-check: build
	@bash scripts/install-deps.sh package
	bash scripts/package-check.sh

# Installs into a temporary prefix and starts the installed program under Xvfb.
smoke: build
	@bash scripts/install-deps.sh smoke
	bash scripts/smoke-test.sh

# Redraws the program's own files (samples, cursor, drag pointer, icons).
resources: build
	./build/resources/make_resources resources

clean:
	rm -rf build build-sanitize build-fuzz

# The libFuzzer targets over the loader and the writer, and over the strip
# encoder against libtiff's, each for FUZZ_SECONDS; the first on the
# seed corpus that the test suite makes.
FUZZ_SECONDS ?= 60
fuzz: test
	@bash scripts/install-deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	mkdir -p build-fuzz/corpus
	./build-fuzz/tests/fuzz/fuzz_codec -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
		-print_final_stats=1 build-fuzz/corpus build/fuzz-seeds
	mkdir -p build-fuzz/corpus-lzw
	./build-fuzz/tests/fuzz/fuzz_lzw -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
		-max_len=120000 -len_control=0 -print_final_stats=1 build-fuzz/corpus-lzw
