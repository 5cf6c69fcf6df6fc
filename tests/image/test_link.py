"""Nothing relocates the image, so the link has to refuse whatever would need it."""

import subprocess

import pytest
from emulator import make_image

KEEP_EVERYTHING = "--no-gc-sections"


def test_what_the_boot_never_calls_links_too(tmp_path):
    make_image(tmp_path / "out.efi", linker_arguments=[KEEP_EVERYTHING], SYMBOLS=tmp_path / "out.elf", ZSTD_LEVEL=1)
    symbols = subprocess.check_output(["llvm-nm-19", "--demangle", tmp_path / "out.elf"], text=True)
    assert " U " not in symbols
    for name in ["pages_alloc_first_fit", "int_list_parse", "size_with_suffix_parse", "frame_stream_step"]:
        assert f"quarn::{name}(" in symbols


@pytest.mark.parametrize("source, complaint", [
    ('const char* name = "text";', "an absolute address"),
    ('extern "C" int image_code_size; int get() { return image_code_size; }', "a GOT entry"),
    ("volatile int input; int copy = input;", "a static constructor"),
])
def test_the_link_refuses(tmp_path, capfd, source, complaint):
    subprocess.run(["clang++-19", "--target=aarch64-none-elf", "-fPIE", "-xc++", "-c", "-", "-o", tmp_path / "bad.o"],
                   input=source, text=True, check=True)
    with pytest.raises(subprocess.CalledProcessError):
        make_image(tmp_path / "out.efi", linker_arguments=[KEEP_EVERYTHING, tmp_path / "bad.o"], ZSTD_LEVEL=1)
    assert f"the image would hold {complaint}" in capfd.readouterr().err
    assert not (tmp_path / "out.efi").exists()
