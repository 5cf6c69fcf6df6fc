"""QEMU's virt board on real UEFI firmware, for `make run`, `make bench` and the tests."""

import json
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROBE = ROOT / "build/aarch64/probe.bin"
PROBE_CODE_SIZE = 0x10000

_NEW_EDK2 = ROOT / "build/firmware/qemu-efi-aarch64/usr/share/AAVMF"
_OLD_EDK2 = Path("/usr/share/AAVMF")
# Also one that has not arrived whole yet: text that vanished later would shift the position of every match.
_ESCAPE_SEQUENCE = re.compile(r"\x1b(\[[0-9;=?]*([A-Za-z]|\Z)|[78]|\Z)|\r")


@dataclass(frozen=True)
class Firmware:
    name: str
    code: Path
    variables: Path | None = None

    def arguments(self):
        if self.variables is None:
            return ["-bios", self.code]
        return ["-drive", f"if=pflash,format=raw,readonly=on,file={self.code}",
                "-drive", f"if=pflash,format=raw,snapshot=on,file={self.variables}"]


EDK2_2025 = Firmware("edk2-2025", _NEW_EDK2 / "AAVMF_CODE.secboot.strictnx.fd", _NEW_EDK2 / "AAVMF_VARS.fd")
EDK2_2025_SECURE = Firmware("edk2-2025-secure", EDK2_2025.code, _NEW_EDK2 / "AAVMF_VARS.snakeoil.fd")
EDK2_2025_SHELL = Firmware("edk2-2025-shell", _NEW_EDK2 / "AAVMF_CODE.no-secboot.fd", EDK2_2025.variables)
EDK2_2022 = Firmware("edk2-2022", _OLD_EDK2 / "AAVMF_CODE.fd", _OLD_EDK2 / "AAVMF_VARS.fd")
U_BOOT = Firmware("u-boot", ROOT / "build/firmware/u-boot-qemu/usr/lib/u-boot/qemu_arm64/u-boot.bin")

RNG = ["-device", "virtio-rng-pci,romfile="]
RAMFB = ["-device", "ramfb"]


def make_image(out, kernel=PROBE, code_size=PROBE_CODE_SIZE, linker_arguments=(), **settings):
    """What `make image` does once everything is built."""
    settings = {"KERNEL": kernel, "CODE_SIZE": code_size or "", "OUT": out, **settings}
    environment = {"PATH": os.environ["PATH"], **{name: str(value) for name, value in settings.items()}}
    subprocess.run(["tools/make_image.sh", *linker_arguments], cwd=ROOT, env=environment, check=True,
                   stdout=subprocess.DEVNULL)
    return out


class MachineError(Exception):
    pass


class Machine:
    """One running QEMU. When the guest powers off it only pauses, so that its memory and screen can be read."""

    def __init__(self, firmware, arguments=(), *, tpm=False, time_limit=120):
        self._deadline = time.monotonic() + time_limit
        self._processes = []
        self._output = b""
        self._position = 0
        self._monitor = None
        self._negotiated = False
        self.folder = Path(tempfile.mkdtemp(prefix="quarn-"))
        try:
            self._start([*(firmware.arguments() if firmware else []), *arguments, *(self._start_tpm() if tpm else [])])
        except BaseException:
            self.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def _start_tpm(self):
        ours, theirs = socket.socketpair()
        with theirs:
            self._processes.append(subprocess.Popen(
                ["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={self.folder}",
                 "--ctrl", f"type=unixio,clientfd={theirs.fileno()}"],
                pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL))
        self._tpm_socket = ours
        return ["-chardev", f"socket,id=tpm,fd={ours.fileno()}", "-tpmdev", "emulator,id=tpm,chardev=tpm",
                "-device", "tpm-tis-device,tpmdev=tpm"]

    def _start(self, arguments):
        ours, theirs = socket.socketpair()
        inherited = [theirs, *([self._tpm_socket] if self._processes else [])]
        self._qemu = subprocess.Popen(
            ["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a72", "-m", "512", "-display", "none", "-nic", "none",
             "-no-shutdown", "-serial", "stdio", "-chardev", f"socket,id=qmp,fd={theirs.fileno()}",
             "-mon", "chardev=qmp,mode=control", *map(str, arguments)],
            pass_fds=[each.fileno() for each in inherited],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self._processes.append(self._qemu)
        for each in inherited:
            each.close()
        ours.settimeout(60)
        with ours:
            self._monitor = ours.makefile("rw")

    def stop(self):
        for process in reversed(self._processes):
            process.kill()
            process.communicate()
        if self._monitor:
            self._monitor.close()
        shutil.rmtree(self.folder)

    @property
    def console(self):
        """All that the serial port has shown so far, as plain text."""
        return _ESCAPE_SEQUENCE.sub("", self._output.decode(errors="replace"))

    def poll(self, seconds=1):
        """Takes in what the console prints within that time."""
        if time.monotonic() > self._deadline:
            raise MachineError("the time limit ran out")
        if select.select([self._qemu.stdout], [], [], seconds)[0]:
            data = os.read(self._qemu.stdout.fileno(), 65536)
            if not data:
                raise MachineError("QEMU has ended")
            self._output += data

    def expect(self, pattern):
        """Waits until the console shows `pattern` behind the previous match, and returns the match."""
        while not (match := re.compile(pattern, re.DOTALL).search(self.console, self._position)):
            self.poll()
        self._position = match.end()
        return match

    def type(self, text):
        self._qemu.stdin.write(text.encode())
        self._qemu.stdin.flush()

    def command(self, name, **arguments):
        """Runs a command of QEMU's machine protocol."""
        if not self._negotiated:
            self._negotiated = True
            self.command("qmp_capabilities")
        print(json.dumps({"execute": name, "arguments": arguments}), file=self._monitor, flush=True)
        for line in self._monitor:
            reply = json.loads(line)
            if "error" in reply:
                raise MachineError(f"{name}: {reply['error']['desc']}")
            if "return" in reply:
                return reply["return"]
        raise MachineError("QEMU has ended")

    def wait_for_power_off(self):
        while self.command("query-status")["status"] != "shutdown":
            self.poll(0.02)

    def read(self, address, size):
        """Bytes at a guest-physical address."""
        file = self.folder / "memory"
        self.command("pmemsave", val=address, size=size, filename=str(file))
        return file.read_bytes()

    def screenshot(self):
        """The display as a binary PPM."""
        file = self.folder / "screen.ppm"
        self.command("screendump", filename=str(file))
        return file.read_bytes()
