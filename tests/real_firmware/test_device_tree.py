"""Where the kernel's tree comes from, with and without Secure Boot."""

import subprocess

import pytest
from emulator import EDK2_2022, EDK2_2025, EDK2_2025_SECURE, EDK2_2025_SHELL, U_BOOT
from guest import Handover, stub_messages


@pytest.fixture(scope="module")
def tree():
    source = '/dts-v1/; /memreserve/ 0x1000 0x1000; / { model = "ours"; chosen { kept = "yes"; }; };'
    return subprocess.check_output(["dtc", "-O", "dtb"], input=source.encode())


@pytest.mark.parametrize("firmware", [EDK2_2025, U_BOOT])
def test_from_the_firmware(boot, firmware):
    guest = Handover(boot(firmware, "efi=debug", ["-M", "acpi=off"]))
    assert "Using DTB from configuration table" in guest.messages
    assert "pl011@9000000" in guest.tree_source


def test_from_nothing(boot):
    guest = Handover(boot(EDK2_2025, "efi=debug"))
    assert "Generating empty DTB" in guest.messages
    assert guest.properties("/") == {"#address-cells": b"\0\0\0\2", "#size-cells": b"\0\0\0\2"}


@pytest.mark.parametrize("firmware", [EDK2_2025_SHELL, U_BOOT])
def test_from_a_file_on_our_own_volume(prompt, firmware, tree):
    guest = Handover(prompt(firmware, {"trees/board.dtb": tree}).start("dtb=/trees/board.dtb"))
    assert guest.properties("/") == {"model": b"ours\0"}
    assert guest.chosen["kept"] == b"yes\0"
    assert "memreserve" not in guest.tree_source


@pytest.mark.parametrize("firmware", [EDK2_2025_SHELL, EDK2_2022])
def test_from_another_volume_by_device_path(prompt, disk, firmware, tree):
    shell = prompt(firmware, arguments=disk({"trees/board.dtb": tree}, slot=10))
    guest = Handover(shell.start(r"dtb=PciRoot(0x0)/Pci(0xA,0x0)/HD(1,MBR,0xBE1AFDFA,0x3F,0xFBFC1)/\trees\board.dtb"))
    assert guest.properties("/") == {"model": b"ours\0"}


@pytest.mark.parametrize("firmware", [EDK2_2022, U_BOOT])
def test_a_directory_is_no_file(prompt, firmware, tree):
    shell = prompt(firmware, {"trees/board.dtb": tree})
    shell.start("dtb=trees")
    assert stub_messages(shell.output())[0] == "ERROR: Failed to open file: trees"


def test_under_secure_boot_a_signed_image_boots_and_ignores_the_file(power_on, image, tmp_path, tree):
    # Debian's public test key, which its "snakeoil" variable store trusts. The password comes with it.
    keys = EDK2_2025_SECURE.code.parent.parent / "qemu-efi-aarch64"
    subprocess.run(["openssl", "pkey", "-in", keys / "PkKek-1-snakeoil.key", "-passin", "pass:snakeoil",
                    "-out", tmp_path / "key"], check=True)
    subprocess.run(["sbsign", "--key", tmp_path / "key", "--cert", keys / "PkKek-1-snakeoil.pem",
                    "--output", tmp_path / "signed.efi", image], check=True)

    # The firmware shows the kernel, the initrd and the command line as files on the image's own volume.
    (tmp_path / "tree").write_bytes(tree)
    arguments = ["-kernel", tmp_path / "signed.efi", "-initrd", tmp_path / "tree", "-append", "efi=debug dtb=initrd"]
    assert "ours" in Handover(power_on(EDK2_2025, arguments)).tree_source

    guest = Handover(power_on(EDK2_2025_SECURE, arguments))
    assert guest.messages[-4:-1] == [
        "UEFI Secure Boot is enabled.", "ERROR: Ignoring DTB from command line.", "Generating empty DTB"]
    assert "ours" not in guest.tree_source
