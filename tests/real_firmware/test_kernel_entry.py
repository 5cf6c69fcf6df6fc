"""From the firmware's call to the kernel's first instruction."""

import os
import struct
import subprocess

import pytest
from emulator import EDK2_2022, EDK2_2025, EDK2_2025_SHELL, PROBE, RNG, ROOT, U_BOOT, make_image
from guest import ACPI_RECLAIM, LOADER_CODE, LOADER_DATA, MEMORY_MAP, MEMRESERVE, Handover, stub_messages
from pe_kernel import pe_kernel

MiB = 1 << 20
KEEPS_VIRTUAL_MAP = ["-smbios", "type=4,version=eMAG 8180"]


@pytest.mark.parametrize("level", [1, 2])
@pytest.mark.parametrize("firmware", [EDK2_2025, EDK2_2022, U_BOOT])
def test_the_kernel_is_entered(boot, firmware, level):
    guest = Handover(boot(firmware, "hello kernel", [*RNG, "-M", f"virtualization={'on' if level == 2 else 'off'}"]))
    kernel = PROBE.read_bytes()

    assert f", EL{level}," in guest.report
    assert guest.messages == []
    assert guest.machine.read(guest.address, len(kernel)) == kernel
    assert guest.memory_type(guest.address, len(kernel)) == LOADER_CODE
    assert guest.memory_type(guest.registers[0], 2 * MiB) == LOADER_DATA
    assert guest.registers[1:] == [0, 0, 0]
    assert guest.chosen["bootargs"] == b"hello kernel\0"
    assert guest.machine.read(guest.system_table, 8) == b"IBI SYST"
    assert guest.boot_services == 0

    table = guest.tables[MEMORY_MAP]
    assert (table + 40, *guest.unpack("<QQI", table)) == tuple(
        guest.number(f"quarn,uefi-mmap-{name}") for name in ["start", "size", "desc-size", "desc-ver"])
    assert guest.memory_type(table) == ACPI_RECLAIM
    assert guest.machine.read(guest.tables[MEMRESERVE], 16) == bytes(16)
    assert all(region.virtual == region.start for region in guest.regions if region.runtime)

    # Of the three, only this firmware has the Memory Attribute protocol.
    assert f"code {'read-only' if firmware == EDK2_2025 else 'writable'}, data writable" in guest.report


def test_a_pe_kernel_boots_with_the_sizes_in_its_headers(power_on, tmp_path):
    (tmp_path / "kernel").write_bytes(pe_kernel())
    image = make_image(tmp_path / "pe.efi", tmp_path / "kernel", code_size=None, ZSTD_LEVEL=1)
    guest = Handover(power_on(EDK2_2025, ["-kernel", image]))

    first_byte, padded_size = guest.address - 0x10000, 0x50000  # The probe reports its own start, behind the headers.
    assert guest.machine.read(first_byte, padded_size) == pe_kernel().ljust(padded_size, b"\0")
    assert guest.memory_type(first_byte, padded_size) == LOADER_CODE
    assert "code read-only, data writable" in guest.report


@pytest.mark.parametrize("firmware", [EDK2_2025, U_BOOT])
def test_address_and_seed_differ_from_boot_to_boot(boot, firmware):
    guests = [Handover(boot(firmware, "", RNG)) for _ in range(3)]
    assert len({guest.address for guest in guests}) > 1  # There are thousands of slots.
    assert len({guest.chosen["kaslr-seed"] for guest in guests}) == 3
    assert all(guest.address % 0x10000 == 0 and len(guest.chosen["kaslr-seed"]) == 8 for guest in guests)


@pytest.mark.parametrize("option, devices, alignment, message", [
    ("nokaslr", RNG, 2 * MiB, "KASLR disabled on kernel command line"),
    ("", [], 0x10000, "EFI_RNG_PROTOCOL unavailable"),
])
def test_a_boot_without_randomness(boot, option, devices, alignment, message):
    guest = Handover(boot(EDK2_2022, f"efi=debug {option}", devices))
    assert message in guest.messages
    assert guest.address % alignment == 0
    assert "kaslr-seed" not in guest.chosen


def test_the_built_in_command_line_applies_without_load_options(power_on, tmp_path):
    image = make_image(tmp_path / "built-in.efi", BUILT_IN_COMMAND_LINE='x="\\ $y" efi=debug', ZSTD_LEVEL=1)
    guest = Handover(power_on(EDK2_2025, ["-kernel", image]))
    assert guest.messages[0] == "Decompressing Quarn Kernel..."
    assert "bootargs" not in guest.chosen


@pytest.mark.parametrize("firmware", [EDK2_2025, EDK2_2022])
def test_a_processor_that_needs_it_gets_the_virtual_map(boot, firmware):
    guest = Handover(boot(firmware, "", KEEPS_VIRTUAL_MAP))
    assert guest.messages == ["WARNING: Working around broken SetVirtualAddressMap()"]

    next_free = 0x20000000
    for region in filter(lambda each: each.runtime, guest.regions):
        assert 0 <= region.virtual - next_free < 2 * MiB and (region.virtual - region.start) % 0x10000 == 0
        next_free = region.virtual + region.size

    # The firmware took the map: it has converted its own pointer by it.
    assert 0x20000000 <= guest.runtime_services < next_free
    assert guest.machine.read(guest.physical(guest.runtime_services), 8) == b"RUNTSERV"


@pytest.mark.parametrize("option, bus_master", [("", 4), ("efi=disable_early_pci_dma", 0)])
def test_a_bridge_loses_bus_mastering_on_request(prompt, option, bus_master):
    bridge = ["-device", "pci-bridge,id=bridge,chassis_nr=1,addr=5",
              "-device", "virtio-rng-pci,bus=bridge,addr=1,disable-legacy=on,romfile="]
    # From the shell, because the firmware turns the bit on only when it connects every device.
    guest = Handover(prompt(EDK2_2025_SHELL, arguments=bridge).start(option))
    configuration_space = 0x4010000000 + (5 << 15)
    command, device_class = guest.unpack("<4xH4xH", configuration_space)
    assert (device_class, command & 4) == (0x0604, bus_master)
    assert guest.messages == []


def damaged(image):
    data = bytearray(image.read_bytes())
    offset, size = struct.unpack_from("<II", data, 8)
    data[offset + size - 1] ^= 1  # In the checksum.
    return bytes(data)


FAILURES = {
    "damaged.efi": ("", ["ERROR: ZSTD-decompression failed with status 22"]),
    "quarn.efi": ("dtb=missing", ["ERROR: Failed to open file: missing", "ERROR: Failed to load device tree!",
                                  "ERROR: Failed to update FDT and exit boot services"]),
}


@pytest.mark.parametrize("firmware", [EDK2_2025_SHELL, EDK2_2022, U_BOOT])
def test_after_failures_the_prompt_still_boots(prompt, image, firmware):
    shell = prompt(firmware, {"damaged.efi": damaged(image)}, RNG)
    for name, (options, messages) in FAILURES.items():
        shell.start(options, name)
        assert stub_messages(shell.output()) == messages
    assert Handover(shell.start("again")).chosen["bootargs"].endswith(b"again\0")


@pytest.mark.parametrize("name", FAILURES)
def test_after_a_failure_the_strict_firmware_boots_its_next_option(power_on, disk, image, tmp_path, name):
    options, messages = FAILURES[name]
    (tmp_path / name).write_bytes(damaged(image) if name == "damaged.efi" else image.read_bytes())
    fallback = disk({"EFI/BOOT/BOOTAA64.EFI": image.read_bytes()})
    guest = Handover(power_on(EDK2_2025, ["-kernel", tmp_path / name, "-append", options, *fallback, *RNG]))
    assert guest.messages == messages


def make_run(*settings, stdout=subprocess.PIPE):
    return subprocess.run(["make", "run", *settings], cwd=ROOT, env={"PATH": os.environ["PATH"]},
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, text=True)


# One test, because every run writes the same image file.
def test_make_run_shows_the_report_and_ends_even_if_nobody_reads_it(tmp_path):
    (tmp_path / "initrd").write_bytes(b"12345")
    result = make_run("APPEND=a='$b'", f"INITRD={tmp_path / 'initrd'}")
    assert result.returncode == 0, result.stderr
    output = result.stdout
    assert "bootargs = \"a='$b' " in output and "initrd, 5 bytes" in output and output.endswith("Powering off\n")

    reader, writer = os.pipe()
    os.close(reader)
    with open(writer, "w") as closed_pipe:
        result = make_run(stdout=closed_pipe)
    assert (result.returncode, result.stderr) == (0, "")


def test_make_run_answers_an_unclosed_quote_with_one_line():
    result = make_run("QEMU_FLAGS=-name 'open")
    lines = [line for line in result.stderr.splitlines() if not line.startswith("make")]
    assert result.returncode != 0 and len(lines) == 1 and lines[0].startswith("error: QEMU_FLAGS")
