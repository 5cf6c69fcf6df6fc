"""`make bench`: counts the instructions of our whole boot, and of Debian's decoder on the same frame."""

import struct
import sys

from emulator import EDK2_2025, RNG, ROOT, Machine

IMAGE = ROOT / "build/bench/image.efi"
REFERENCE = ROOT / "build/bench/reference.elf"
REFERENCE_IMAGE_ADDRESS = 0x48000000

# One instruction takes 1 ns of the guest's time, and its counter runs at 62.5 MHz.
COUNT_INSTRUCTIONS = ["-icount", "shift=0,sleep=off", "-m", "1024"]
INSTRUCTIONS_PER_TICK = 16
HEADERS_SIZE = 0x1000


def count_boot():
    with Machine(EDK2_2025, [*COUNT_INSTRUCTIONS, *RNG, "-kernel", IMAGE], time_limit=600) as machine:
        start = int(machine.expect(r"Stub entered at tick (\d+)\n")[1])
        end = int(machine.expect(r"Probe kernel at .*? at tick (\d+)\n")[1])
    return (end - start) * INSTRUCTIONS_PER_TICK


def count_reference(kernel_size):
    load_image = ["-device", f"loader,file={IMAGE},addr={REFERENCE_IMAGE_ADDRESS},force-raw=on"]
    with Machine(None, [*COUNT_INSTRUCTIONS, *load_image, "-kernel", REFERENCE], time_limit=600) as machine:
        version, decoded, ticks = machine.expect(r"zstd (\S+) decoded (\d+) bytes in (\d+) ticks\n").groups()
    if int(decoded) != kernel_size:
        sys.exit(f"error: the reference decoder answered {decoded}")
    return version, int(ticks) * INSTRUCTIONS_PER_TICK


def main():
    image = IMAGE.read_bytes()
    payload_offset, payload_size = struct.unpack_from("<II", image, 8)
    (kernel_size,) = struct.unpack_from("<I", image, payload_offset + payload_size)

    boot = count_boot()
    version, reference = count_reference(kernel_size)

    print(f"A kernel of {kernel_size:,} bytes, compressed to {payload_size:,}")
    print(f"  {'whole boot, entry point to kernel':38}{boot:>15,} instructions")
    print(f"  {f'Debian zstd {version}, decoding only':38}{reference:>15,} instructions")
    print(f"  {'ratio':38}{boot / reference:>15.3f} (target: at most 1.00)")
    print(f"  {'code before the payload':38}{payload_offset - HEADERS_SIZE:>15,} bytes (target: at most 96,944)")


if __name__ == "__main__":
    main()
