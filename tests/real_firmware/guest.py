"""Driving a firmware's prompt, and reading from guest memory what the kernel was handed.

Nothing here shares a definition with the stub: layouts and GUIDs are spelt out again, and dtc reads the tree.
"""

import re
import struct
import subprocess
from collections import namedtuple
from uuid import UUID

from emulator import U_BOOT

MEMORY_MAP = UUID("800f683f-d08b-423a-a293-965c3c6fe2b4")
MEMRESERVE = UUID("888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2")
INITRD = UUID("5568e427-68fc-4f3d-ac74-ca555231cc68")
EVENT_LOG = UUID("b7799cb0-eca2-4943-9667-1fae07b747fa")
FINAL_EVENTS = UUID("1e2ed096-30e2-4254-bd89-863bbef82325")
RANDOM_SEED = UUID("1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b")
FRAMEBUFFER = UUID("e03fc20a-85dc-406e-b90e-4ab502371d95")

LOADER_CODE, LOADER_DATA, ACPI_RECLAIM = 1, 2, 9

Region = namedtuple("Region", "type start virtual size runtime")


class Prompt:
    """The UEFI shell, or U-Boot's command line, on a machine with our disk."""

    def __init__(self, machine, firmware):
        self.machine = machine
        self._u_boot = firmware == U_BOOT
        self._prompt = "=> " if self._u_boot else r"(Shell|FS0:\\)> "
        self.wait()

    def wait(self):
        self.machine.expect("Hit any key to stop autoboot" if self._u_boot else "any other key to continue")
        self.machine.type(" ")
        self.machine.expect(self._prompt)
        if not self._u_boot:
            self.run("fs0:")

    def _enter(self, line):
        # A key at a time, each awaited in its echo: the firmware's input queue is short.
        for key in line:
            self.machine.type(key)
            self.machine.expect(re.escape(key))
        self.machine.type("\r")

    def output(self):
        """What is printed up to the next prompt."""
        return self.machine.expect(f"(.*?){self._prompt}")[1]

    def run(self, line):
        self._enter(line)
        return self.output()

    def start(self, options="", image="quarn.efi"):
        if self._u_boot:
            self.run(f"setenv bootargs {options}")
            self.run(f"load virtio 0 $kernel_addr_r {image}")
            self._enter("bootefi $kernel_addr_r")
        else:
            self._enter(f"{image} {options}")
        return self.machine


def stub_messages(console):
    return re.findall(r"EFI stub: (.*)", console)


class Handover:
    """Waits for the probe kernel to power off, and reads the machine as it left it."""

    def __init__(self, machine):
        self.machine = machine
        self.report = machine.expect("Probe kernel at .*?Powering off")[0]
        machine.wait_for_power_off()
        self.messages = stub_messages(machine.console)
        self.address = int(re.match(r"Probe kernel at (\w+)", self.report)[1], 16)
        self.registers = [int(value, 16) for value in re.findall(r" x\d (\w+)", self.report)]

        self._tree = machine.folder / "tree.dtb"
        self._tree.write_bytes(machine.read(self.registers[0], self.unpack(">4xI", self.registers[0])[0]))
        self.tree_source = subprocess.check_output(["dtc", "--quiet", "-O", "dts", self._tree], text=True)
        self.chosen = self.properties("/chosen")

        self.system_table = self.number("quarn,uefi-system-table")
        descriptors = machine.read(self.number("quarn,uefi-mmap-start"), self.number("quarn,uefi-mmap-size"))
        layout = f"<I4xQQQQ{self.number('quarn,uefi-mmap-desc-size') - 40}x"
        self.regions = [Region(kind, start, virtual, pages * 4096, bool(attributes >> 63))
                        for kind, start, virtual, pages, attributes in struct.iter_unpack(layout, descriptors)]

        self.runtime_services, self.boot_services, count, entries = self.unpack("<88x4Q", self.system_table)
        self.tables = {UUID(bytes_le=guid): table for guid, table in
                       struct.iter_unpack("<16sQ", machine.read(self.physical(entries), 24 * count))}

    def unpack(self, layout, address):
        return struct.unpack(layout, self.machine.read(address, struct.calcsize(layout)))

    def properties(self, node):
        def fdtget(option, *names):
            return subprocess.check_output(["fdtget", option, self._tree, node, *names], text=True).split()

        return {name: bytes(map(int, fdtget("-tbu", name))) for name in fdtget("-p")}

    def number(self, name):
        return int.from_bytes(self.chosen[name], "big")

    def physical(self, address):
        for region in self.regions:
            if region.runtime and 0 <= address - region.virtual < region.size:
                return region.start + address - region.virtual
        return address

    def memory_type(self, address, size=1):
        (region,) = [each for each in self.regions if each.start <= address <= each.start + each.size - size]
        return region.type
