"""The initrd, the event log and the random seed."""

import hashlib
import random
import re
import struct
import subprocess

import pytest
from emulator import EDK2_2022, EDK2_2025, EDK2_2025_SHELL, RNG, U_BOOT
from guest import ACPI_RECLAIM, EVENT_LOG, FINAL_EVENTS, INITRD, LOADER_DATA, RANDOM_SEED, Handover

FIRST = random.Random(1).randbytes(100_001)
SECOND = random.Random(2).randbytes(70_000)


@pytest.fixture
def offered_initrd(tmp_path):
    (tmp_path / "initrd").write_bytes(FIRST)
    return ["-initrd", tmp_path / "initrd"]


def initrd_of(guest):
    start, length = guest.unpack("<QQ", guest.tables[INITRD])
    assert guest.memory_type(start, length) == LOADER_DATA
    return guest.machine.read(start, length)


def seed_of(guest):
    table = guest.tables[RANDOM_SEED]
    assert guest.memory_type(table) == ACPI_RECLAIM
    return guest.machine.read(table + 4, *guest.unpack("<I", table))


@pytest.mark.parametrize("firmware", [EDK2_2025, EDK2_2022])
def test_an_initrd_through_load_file_2(boot, firmware, offered_initrd):
    guest = Handover(boot(firmware, "efi=debug", offered_initrd))
    assert "Loaded initrd from QUARN_EFI_INITRD_MEDIA_GUID device path" in guest.messages
    assert initrd_of(guest) == FIRST


@pytest.mark.parametrize("firmware", [EDK2_2025_SHELL, EDK2_2022, U_BOOT])
def test_two_initrd_files_are_joined_in_order(prompt, firmware):
    guest = Handover(prompt(firmware, {"z": FIRST, "dir/a": SECOND}).start("initrd=z initrd=/dir/a"))
    assert initrd_of(guest) == FIRST + SECOND


def test_noinitrd_gives_none(boot, offered_initrd):
    assert INITRD not in Handover(boot(EDK2_2025, "noinitrd", offered_initrd)).tables


def test_the_initrd_of_a_failed_start_does_not_reach_the_next_kernel(prompt):
    shell = prompt(EDK2_2025_SHELL, {"rd": FIRST})
    assert "Loaded initrd from command line option" in shell.run("quarn.efi initrd=/rd dtb=/missing efi=debug")
    assert INITRD not in Handover(shell.start("noinitrd")).tables


@pytest.mark.parametrize("firmware", [EDK2_2025, U_BOOT])
def test_a_missing_initrd_does_not_stop_the_boot(boot, firmware):
    guest = Handover(boot(firmware, "initrd=missing"))
    assert guest.messages == ["ERROR: Failed to open file: missing", "ERROR: Failed to load initrd: 0x800000000000000e"]
    assert INITRD not in guest.tables


def events_of(log, folder):
    """Each event of a log as the text that tpm2_eventlog makes of it."""
    (folder / "log").write_bytes(log)
    text = subprocess.check_output(["tpm2_eventlog", folder / "log"], text=True)
    return text.partition("\npcrs:")[0].split("- EventNum")[1:]


def assert_tagged(event, identifier, description, data):
    assert "PCRIndex: 9\n" in event and "EventType: EV_EVENT_TAG\n" in event
    assert re.search(rf'sha256\s+Digest: "{hashlib.sha256(data).hexdigest()}"', event)
    assert (struct.pack("<II", identifier, len(description)) + description).hex() in event


@pytest.mark.parametrize("firmware", [EDK2_2025, EDK2_2022, U_BOOT])
def test_the_options_and_the_initrd_are_measured(boot, prompt, firmware, offered_initrd, tmp_path):
    if firmware == U_BOOT:
        guest = Handover(prompt(firmware, {"initrd": FIRST}, tpm=True).start("measured initrd=initrd"))
    else:
        guest = Handover(boot(firmware, "measured", offered_initrd, tpm=True))  # This appends initrd=initrd.

    table = guest.tables[EVENT_LOG]
    log_length, final_events_length, log_format = guest.unpack("<IIB", table)
    log = guest.machine.read(table + 9, log_length)
    assert log_format == 2
    assert_tagged(events_of(log, tmp_path)[-1], 0x8F3B22ED, b"LOADED_IMAGE::LoadOptions\0",
                  "measured initrd=initrd\0".encode("utf-16-le"))

    # What the final-events table gained after the copy continues the log, and begins with the initrd.
    later = guest.machine.read(guest.tables[FINAL_EVENTS] + 16 + final_events_length, 1024)
    description = b"Quarn initrd\0"
    continued = log + later[:later.index(description) + len(description)]
    assert len(events_of(continued, tmp_path)) == len(events_of(log, tmp_path)) + 1
    assert_tagged(events_of(continued, tmp_path)[-1], 0x8F3B22EC, description, FIRST)


def test_events_that_the_final_events_table_repeats_are_counted(prompt):
    # The firmware begins that table when it is first asked for the log, so this takes a second attempt.
    shell = prompt(EDK2_2022, tpm=True)
    shell.run("quarn.efi dtb=missing")
    guest = Handover(shell.start())

    log_length, repeated = guest.unpack("<II", guest.tables[EVENT_LOG])
    log = guest.machine.read(guest.tables[EVENT_LOG] + 9, log_length)
    assert repeated != 0 and log.endswith(guest.machine.read(guest.tables[FINAL_EVENTS] + 16, repeated))


@pytest.mark.parametrize("firmware", [EDK2_2025, U_BOOT])
def test_the_seed_is_32_fresh_bytes(boot, firmware):
    first, second = (seed_of(Handover(boot(firmware, "", RNG))) for _ in range(2))
    assert len(first) == len(second) == 32
    assert sum(a == b for a, b in zip(first, second)) < 8


def test_a_stored_seed_is_appended_and_used_once(prompt):
    shell = prompt(EDK2_2025_SHELL, arguments=RNG)
    for name in ["RandomSeed", "Bystander"]:
        shell.run(f"setvar {name} -guid {RANDOM_SEED} -nv -bs -rt =0123456789abcdef")
    seed = seed_of(Handover(shell.start()))
    assert seed[32:] == bytes.fromhex("0123456789abcdef")

    shell.machine.command("system_reset")
    shell.machine.command("cont")
    shell.wait()
    variables = shell.run(f"dmpstore -guid {RANDOM_SEED}")
    assert "Bystander" in variables and "RandomSeed" not in variables
