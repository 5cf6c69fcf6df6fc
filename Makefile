# make run   [APPEND="..."] [INITRD=file]   boot our probe kernel in QEMU
# make image KERNEL=file [CODE_SIZE=n] [OUT=file] [ZSTD_LEVEL=n] [BUILT_IN_COMMAND_LINE="..."]
# make test                                 every test, and the format and lint checks
# make bench                                count the instructions of a large boot
# make format, make clean

# Settings reach the scripts through the environment, unexpanded, so that any file name or command line is safe.
SETTINGS := KERNEL CODE_SIZE OUT ZSTD_LEVEL BUILT_IN_COMMAND_LINE APPEND INITRD QEMU_FLAGS ZSTD_ARCHIVE LIBFDT_ARCHIVE
$(foreach name,$(SETTINGS),$(eval override export $(name) := $$(value $(name))))

MAKEFLAGS += --no-print-directory
# Debian's own, which sees Debian's Python packages.
PYTHON := PYTHONPATH=tools /usr/bin/python3 -B

.PHONY: help image run test test-host test-firmware lint bench format clean stub

help:
	@sed -n '/^$$/q; s/^# //p' Makefile

stub:
	@tools/provide.sh compiler libraries
	@tools/build.sh aarch64 tools

image: stub
	@tools/make_image.sh

run: stub
	@tools/provide.sh emulator
	@$(PYTHON) tools/run_probe.py

test: stub
	@tools/provide.sh emulator firmware test_tools
	@$(MAKE) --jobs=3 --keep-going --output-sync=target --assume-old=stub test-host test-firmware lint

test-host: stub
	@tools/provide.sh test_tools
	@tools/build.sh host-tests
	@ctest --preset host-tests --parallel $$(nproc)

test-firmware: stub
	@tools/provide.sh emulator firmware test_tools
	@$(PYTHON) -m pytest

lint: stub
	@tools/provide.sh test_tools
	@tools/lint.sh

bench: stub
	@tools/provide.sh emulator firmware bench_inputs
	@tools/bench/build.sh
	@$(PYTHON) tools/bench/measure.py

format:
	@tools/provide.sh test_tools
	@tools/lint.sh --reformat

clean:
	rm -rf build
