"""The probe kernel as a PE32+ image, for the tests of `make image` and for a boot."""

import struct

from emulator import PROBE, PROBE_CODE_SIZE

CODE, DATA = 0x60000020, 0xC0000040
HARMLESS_ADD = b"MZ\0\x91"


def pe_kernel(first_word=HARMLESS_ADD, machine=0xAA64, magic=0x20B, size_of_image=0x45000, data_address=0x20000,
              data_offset=None, data=DATA):
    """A code section that ends with the probe's code, and then 4 KiB of data in the file and 64 KiB in memory."""
    probe_address = data_address - PROBE_CODE_SIZE
    branch_to_probe = 0x14000000 | (probe_address - 4) // 4
    sections = struct.pack("<8s4I12xI", b".text", data_address - 0x1000, 0x1000, data_address - 0x1000, 0x1000, CODE)
    sections += struct.pack("<8s4I12xI", b".data", 0x10000, data_address, 0x1000, data_offset or data_address, data)
    headers = struct.pack("<4sI52xI", first_word, branch_to_probe, 0x40)
    headers += struct.pack("<4sHH12xHHH54xI100x", b"PE", machine, 2, 160, 0x206, magic, size_of_image)
    return (headers + sections).ljust(probe_address, b"\0") + PROBE.read_bytes()[:PROBE_CODE_SIZE + 0x1000]
