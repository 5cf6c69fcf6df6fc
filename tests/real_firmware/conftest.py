import pytest
from emulator import U_BOOT, Machine, make_image
from guest import Prompt


def pytest_make_parametrize_id(val):
    return getattr(val, "name", None)


@pytest.fixture(scope="session")
def image(tmp_path_factory):
    """An image of the probe kernel."""
    return make_image(tmp_path_factory.mktemp("image") / "quarn.efi", ZSTD_LEVEL=3)


@pytest.fixture
def power_on():
    """Starts a machine. It is stopped after the test, and its console is shown if the test failed."""
    machines = []

    def start(firmware, arguments, **features):
        machines.append(Machine(firmware, arguments, **features))
        return machines[-1]

    yield start
    for machine in machines:
        machine.stop()
        print(machine.console)


@pytest.fixture
def disk(tmp_path_factory, image):
    """QEMU's arguments for a FAT disk in that PCI slot with the image, as quarn.efi, and these files."""

    def make(files, slot=9):
        folder = tmp_path_factory.mktemp("disk")
        for name, contents in {"quarn.efi": image.read_bytes(), **files}.items():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_bytes(contents)
        return ["-drive", f"if=none,id=disk{slot},format=raw,readonly=on,file=fat:{folder}",
                "-device", f"virtio-blk-pci,drive=disk{slot},addr={slot:x},romfile="]

    return make


@pytest.fixture
def prompt(power_on, disk):
    """Starts a machine with such a disk, and waits for its firmware's command prompt."""

    def start(firmware, files=(), arguments=(), **features):
        return Prompt(power_on(firmware, [*disk(dict(files)), *arguments], **features), firmware)

    return start


@pytest.fixture
def boot(power_on, prompt, image):
    """Starts the image with these load options in the quickest way that the firmware has. Returns the machine."""

    def start(firmware, options="", arguments=(), **features):
        if firmware == U_BOOT:
            return prompt(firmware, arguments=arguments, **features).start(options)
        return power_on(firmware, ["-kernel", image, "-append", options, *arguments], **features)

    return start
