"""`make image`, judged by readers that are not ours: pefile and the zstd tool."""

import os
import shutil
import struct
import subprocess

import pefile
import pytest
from emulator import PROBE, ROOT
from pe_kernel import CODE, DATA, pe_kernel

KiB = 1024
NOP = bytes.fromhex("1f2003d5")


def run_make_image(folder=ROOT, **settings):
    arguments = [f"{name}={value}" for name, value in {"ZSTD_LEVEL": 3, **settings}.items()]
    return subprocess.run(["make", "image", *arguments], cwd=folder, env={"PATH": os.environ["PATH"]},
                          capture_output=True, text=True)


def image_of(kernel, folder, **settings):
    (folder / "kernel").write_bytes(kernel)
    result = run_make_image(KERNEL=folder / "kernel", OUT=folder / "out.efi", **settings)
    assert result.returncode == 0, result.stderr
    return (folder / "out.efi").read_bytes()


def carried_kernel(image):
    offset, size = struct.unpack_from("<II", image, 8)
    kernel = subprocess.run(["zstd", "-d"], input=image[offset:offset + size], capture_output=True, check=True).stdout
    assert struct.unpack_from("<I", image, offset + size) == (len(kernel),)
    return kernel


def test_the_headers_describe_the_file(tmp_path):
    image = image_of(PROBE.read_bytes(), tmp_path, CODE_SIZE=65536, ZSTD_LEVEL=22)
    offset, size = struct.unpack_from("<II", image, 8)
    assert image[:64] == struct.pack("<4s4sII8x32sII", b"MZ", b"zimg", offset, size, b"zstd", 0x818223CD, 0x40)
    assert image[0x148:0x1000] == bytes(0x1000 - 0x148)
    assert offset - 0x1000 <= 96944, "the code has outgrown its budget"
    assert image[offset:offset + 6] == bytes.fromhex("28b52ffd0488"), "a checksum, no content size, a 128 MiB window"
    assert carried_kernel(image) == PROBE.read_bytes()
    assert any(image[offset + size + 4:][:2]), "read-only data follows the trailer at once"

    pe = pefile.PE(data=image)
    data_start = len(image) - 0x200
    assert data_start % 0x1000 == 0 and 0x1000 <= pe.OPTIONAL_HEADER.AddressOfEntryPoint < offset

    def nonzero_fields(header):
        return {name: getattr(header, name) for name, *_ in header.__keys__ if getattr(header, name)}

    assert nonzero_fields(pe.FILE_HEADER) == dict(
        Machine=0xAA64, NumberOfSections=2, SizeOfOptionalHeader=0xA0, Characteristics=0x206)
    assert nonzero_fields(pe.OPTIONAL_HEADER) == dict(
        Magic=0x20B, SizeOfCode=data_start - 0x1000, SizeOfInitializedData=0x400, BaseOfCode=0x1000,
        AddressOfEntryPoint=pe.OPTIONAL_HEADER.AddressOfEntryPoint, SectionAlignment=0x1000, FileAlignment=0x200,
        MajorImageVersion=3, SizeOfImage=data_start + 0x400, SizeOfHeaders=0x1000, Subsystem=10,
        DllCharacteristics=0x100, NumberOfRvaAndSizes=6)
    assert image[0xC8:0xF8] == bytes(48), "the data directories are empty"
    assert [nonzero_fields(section) for section in pe.sections] == [
        dict(Name=b".text\0\0\0", Misc=data_start - 0x1000, VirtualAddress=0x1000, SizeOfRawData=data_start - 0x1000,
             PointerToRawData=0x1000, Characteristics=CODE),
        dict(Name=b".data\0\0\0", Misc=0x400, VirtualAddress=data_start, SizeOfRawData=0x200,
             PointerToRawData=data_start, Characteristics=DATA)]


@pytest.mark.parametrize("kernel, settings, padded_size, code_size", [
    (b"MZx\0" + NOP * 16 * KiB, {"CODE_SIZE": "0x20000"}, 0x20000, 0x20000),
    (pe_kernel(), {}, 0x50000, 0x20000),
    (pe_kernel(), {"CODE_SIZE": "65536"}, 0x50000, 0x10000),
    (pe_kernel(data=0x40000040), {}, 0x50000, 0x50000),
    (pe_kernel(first_word=b"MZ\0\x0a"), {}, 0x50000, 0x20000),
    (pe_kernel(first_word=b"MZ\0\x80"), {}, 0x50000, 0x20000),
], ids=["raw", "pe", "pe-with-code-size", "pe-without-writable-section", "pe-first-word-and", "pe-first-word-bit-31"])
def test_the_kernel_is_padded_and_its_code_size_built_in(tmp_path, kernel, settings, padded_size, code_size):
    image = image_of(kernel, tmp_path, BUILT_IN_COMMAND_LINE="landmark", **settings)
    assert carried_kernel(image) == kernel.ljust(padded_size, b"\0")
    assert struct.pack("<I", code_size) + b"landmark\0" in image


def test_another_kernel_gives_a_new_image_whatever_its_name_and_age(tmp_path):
    out = tmp_path / "my image.efi"
    for name, contents in [("new", b"1"), ("it's $(old); `x` #", b"2")]:
        (tmp_path / name).write_bytes(contents)
        os.utime(tmp_path / name, (0, 0))
        result = run_make_image(KERNEL=tmp_path / name, CODE_SIZE=65536, OUT=out)
        assert result.stdout.splitlines()[-1].startswith(f"{out}: {out.stat().st_size} bytes (kernel 65536")
        assert carried_kernel(out.read_bytes()) == contents + bytes(65535)


def test_the_same_inputs_give_the_same_bytes_in_another_folder(tmp_path):
    copy = tmp_path / "another folder"
    shutil.copytree(ROOT, copy, ignore=shutil.ignore_patterns(".git", "build", "tests"))
    shutil.copytree(ROOT / "build/libraries", copy / "build/libraries")
    result = run_make_image(copy, KERNEL="build/aarch64/probe.bin", CODE_SIZE=65536)
    assert result.returncode == 0, result.stderr
    assert (copy / "build/quarn.efi").read_bytes() == image_of(PROBE.read_bytes(), tmp_path, CODE_SIZE=65536)


BAD_INPUTS = {
    "missing": (None, {}, "does not exist"),
    "unnamed": (b"raw", {"KERNEL": ""}, "no kernel given"),
    "folder": (None, {"KERNEL": "/"}, "not a file"),
    "empty": (b"", {"CODE_SIZE": 65536}, "is empty"),
    "no-code-size": (b"raw", {}, "add CODE_SIZE"),
    "code-size-0": (b"raw", {"CODE_SIZE": 0}, "is 0"),
    "code-size-odd": (b"raw", {"CODE_SIZE": 4096}, "not a multiple of 64 KiB"),
    "code-size-beyond": (b"raw", {"CODE_SIZE": "0x20000"}, "beyond the padded kernel"),
    "code-size-wraps": (b"raw", {"CODE_SIZE": "0x100010000"}, "32-bit"),
    "code-size-text": (b"raw", {"CODE_SIZE": "64K"}, "not a number"),
    "level": (b"raw", {"CODE_SIZE": 65536, "ZSTD_LEVEL": 23}, "from 1 to 22"),
    "no-out-folder": (b"raw", {"CODE_SIZE": 65536, "OUT": "/no/such/folder/x"}, "create it"),
    "elf": (b"\x7fELF" + bytes(100), {"CODE_SIZE": 65536}, "objcopy"),
    "compressed": (b"MZ\0\0zimg" + pe_kernel()[8:], {}, "already a compressed image"),
    "pe-too-large": (pe_kernel(size_of_image=0xFFFF0001), {}, "32-bit"),
    "pe-cut-in-headers": (pe_kernel()[:0x100], {}, "truncated"),
    "pe-cut-in-data": (pe_kernel()[:-1], {}, "truncated"),
    "pe-machine": (pe_kernel(machine=0x8664), {}, "for AArch64"),
    "pe-32": (pe_kernel(magic=0x10B), {}, "PE32+"),
    "pe-no-instruction": (pe_kernel(first_word=b"MZx\0"), {}, "4D 5A 00 91"),
    "pe-no-instruction-with-code-size": (pe_kernel(first_word=b"MZ\xff\x61"), {"CODE_SIZE": 65536}, "4D 5A 00 91"),
    "pe-not-flat": (pe_kernel(data_offset=0x1F000), {}, "cannot run flat"),
    "pe-section-beyond": (pe_kernel(size_of_image=0x21000), {}, "SizeOfImage"),
    "pe-code-size-odd": (pe_kernel(data_address=0x21000), {}, "not a multiple of 64 KiB"),
}


@pytest.mark.parametrize("case", BAD_INPUTS)
def test_bad_input_gets_one_line_and_leaves_the_output_alone(tmp_path, case):
    kernel, settings, complaint = BAD_INPUTS[case]
    if kernel is not None:
        (tmp_path / "kernel").write_bytes(kernel)
    out = tmp_path / "out" / "image.efi"
    out.parent.mkdir()
    out.write_bytes(b"earlier")

    result = run_make_image(**{"KERNEL": tmp_path / "kernel", "OUT": out, **settings})
    lines = [line for line in result.stderr.splitlines() if not line.startswith("make")]
    assert result.returncode != 0 and len(lines) == 1 and complaint in lines[0]
    assert list(out.parent.iterdir()) == [out] and out.read_bytes() == b"earlier"
