"""The mode is set, and the probe kernel can paint from the description alone."""

import re
import time

import pytest
from emulator import EDK2_2022, EDK2_2025, RAMFB, U_BOOT
from guest import FRAMEBUFFER, Handover

RED, GREEN, BLUE, WHITE = b"\xff\0\0", b"\0\xff\0", b"\0\0\xff", b"\xff\xff\xff"


def assert_painted(guest, width, height):
    assert guest.unpack("<15xB2xHHH4xI4xH", guest.tables[FRAMEBUFFER]) == (
        0x70, width, height, 32, 4 * width * height, 4 * width)
    upper, lower = RED * (width // 2) + GREEN * (width // 2), BLUE * (width // 2) + WHITE * (width // 2)
    expected = f"P6\n{width} {height}\n255\n".encode() + upper * (height // 2) + lower * (height // 2)
    screen_is_right = guest.machine.screenshot() == expected  # Spares pytest a diff of megabytes.
    assert screen_is_right


@pytest.mark.parametrize("firmware, item, width, height", [
    (EDK2_2025, "", 800, 600),
    (EDK2_2025, "640x480-bgr", 640, 480),
    (EDK2_2025, "mode=2", 1024, 768),
    (EDK2_2025, "auto", 1024, 768),
    (EDK2_2022, "mode=0", 640, 480),
])
def test_the_option_sets_the_mode(boot, firmware, item, width, height):
    assert_painted(Handover(boot(firmware, f"video=efifb:{item}", RAMFB)), width, height)


def test_u_boots_only_mode_is_described(boot):
    assert_painted(Handover(boot(U_BOOT, "", ["-device", "bochs-display,romfile="])), 1280, 1024)


@pytest.mark.parametrize("key", [True, False])
def test_the_list_waits_for_a_key_or_ten_seconds(boot, key):
    machine = boot(EDK2_2025, "quiet video=efifb:list", RAMFB)
    machine.expect(re.escape("Available graphics modes are 0-2\n  * = current mode\n  - = unusable mode\n"
                             "Mode   0   : Resolution 640x480-bgr\n"
                             "Mode   1 * : Resolution 800x600-bgr\n"
                             "Mode   2   : Resolution 1024x768-bgr\n"
                             "\nPress any key to continue (or wait 10 seconds)\n"))
    start = time.monotonic()
    if key:
        machine.type(" ")
    machine.expect("Probe kernel")
    assert (time.monotonic() - start < 7) == key


@pytest.mark.parametrize("devices", [["-device", "virtio-gpu-pci"], []], ids=["blt-only", "none"])
def test_without_a_framebuffer_there_is_no_table(boot, devices):
    guest = Handover(boot(EDK2_2025, "video=efifb:auto", devices))
    assert FRAMEBUFFER not in guest.tables and guest.messages == []
