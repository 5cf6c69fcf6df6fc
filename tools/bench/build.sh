#!/usr/bin/env bash
# Builds the two programs that measure.py compares, unless they are up to date.
. tools/common.sh

folder=build/bench
objects=build/aarch64

# Real AArch64 code in the size of a large kernel, with the probe laid over its first bytes.
build_image() {
  head --bytes=91357184 "$folder"/libllvm19/usr/lib/*/libLLVM.so.19.1 >"$folder/kernel"
  dd if=$objects/probe.bin of="$folder/kernel" conv=notrunc status=none
  KERNEL=$folder/kernel CODE_SIZE=0x3840000 ZSTD_LEVEL=22 OUT=$folder/image.efi BUILT_IN_COMMAND_LINE='' \
    tools/make_image.sh --entry=timed_entry --defsym=__image_entry=ABSOLUTE\(timed_entry\) \
    $objects/lib{bench_entry,virt_board}.a
}

# The reference copies and fills with the C library's own AArch64 routines, as it would on Debian.
build_reference() {
  (cd $folder && llvm-ar-19 x libc6-dev/usr/lib/*/libc.a memcpy_generic.o memset_generic.o)
  ld.lld-19 --static --image-base=0x40200000 --gc-sections -o $folder/reference.elf \
    --defsym=memcpy=__memcpy_generic --defsym=memmove=__memmove_generic --defsym=memset=__memset_generic \
    $objects/lib{bench_reference,virt_board}.a $folder/mem{cpy,set}_generic.o "$folder"/libzstd-dev/usr/lib/*/libzstd.a
}

# Compressing takes minutes.
image_inputs=("$objects"/*.a "$objects/probe.bin" src/image_loader/{image.ld,image_inputs.S} tools/make_image.sh "$0")
if [[ ! -f $folder/image.efi || -n $(find "${image_inputs[@]}" -newer $folder/image.efi) ]]; then
  build_image
fi
build_reference
