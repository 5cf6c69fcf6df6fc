"""`make run`: boots an image of the probe kernel, with the console on the terminal."""

import os
import select
import shlex
import sys
from pathlib import Path

from emulator import EDK2_2022, RAMFB, RNG, ROOT, Machine, MachineError, make_image

HARMLESS_WARNING = "Could not open option rom 'vgabios-ramfb.bin': No such file or directory\n"


def arguments_from_settings():
    arguments = ["-M", "acpi=off", *RNG, *RAMFB, "-append", os.environ.get("APPEND", "")]
    if initrd := os.environ.get("INITRD"):
        if not Path(initrd).is_file():
            sys.exit(f"error: INITRD={initrd} is not a file")
        arguments += ["-initrd", initrd]
    try:
        return arguments + shlex.split(os.environ.get("QEMU_FLAGS", ""))
    except ValueError:
        sys.exit("error: QEMU_FLAGS has an unclosed quote, or ends in a backslash")


def show(text):
    """Ends the run quietly if the reader has seen enough, as `head` does."""
    try:
        print(text, end="", flush=True)
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())  # Python flushes once more as it exits.
        sys.exit()


def follow_console(machine):
    """Returns whether the kernel ran. If the stub returns, the firmware's boot manager speaks next."""
    shown = 0
    while True:
        machine.poll(0.05)
        if sys.stdin.isatty() and select.select([sys.stdin], [], [], 0)[0]:
            machine.type(sys.stdin.readline())
        console, boot_manager, _ = machine.console.replace(HARMLESS_WARNING, "").partition("BdsDxe:")
        whole_lines = console.rfind("\n") + 1
        show(console[shown:whole_lines])
        shown = whole_lines
        if boot_manager or console.endswith("Powering off\n"):
            return not boot_manager


def main():
    arguments = arguments_from_settings()
    image = make_image(ROOT / "build/probe.efi", SYMBOLS=ROOT / "build/probe.efi.elf",
                       BUILT_IN_COMMAND_LINE=os.environ.get("BUILT_IN_COMMAND_LINE", ""))
    time_limit = float("inf") if "-S" in arguments else 120  # -S waits for a debugger.
    try:
        with Machine(EDK2_2022, ["-kernel", image, *arguments], time_limit=time_limit) as machine:
            if not follow_console(machine):
                sys.exit("error: the stub returned to the firmware without entering the kernel")
    except MachineError as error:
        sys.exit(f"error: {error}")


if __name__ == "__main__":
    main()
