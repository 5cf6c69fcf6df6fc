#!/usr/bin/env bash
# Wraps a kernel into a bootable image. It takes the settings of `make image` from the environment, and also SYMBOLS,
# a file to keep the linked ELF in. Any arguments go to the linker.
. tools/common.sh

kernel=${KERNEL:-}
out=${OUT:-build/quarn.efi}
level=${ZSTD_LEVEL:-22}
partial=
MiB=$((1024 * 1024))

check_settings() {
  [[ -n $kernel ]] || fail "no kernel given: run make image KERNEL=file"
  [[ $level =~ ^([1-9]|1[0-9]|2[0-2])$ ]] || fail "ZSTD_LEVEL=$level is no zstd level: give one from 1 to 22"
  [[ $out != */ && (! -e $out || -f $out) ]] || fail "OUT=$out is not a regular file: give the image's file name"
  [[ ! $out -ef $kernel ]] || fail "OUT=$out is the kernel itself: give the image another name"
  out_folder=$(dirname -- "$out")
  [[ -d $out_folder && -w $out_folder ]] || fail "cannot write to the folder $out_folder: create it or change OUT"
}

# Writes the padded kernel to standard output. The compressor takes it only as fast as it works, so how far we have
# got is its progress.
feed_kernel() {
  local offset reported=$SECONDS
  for ((offset = 0; offset < size; offset += MiB)); do
    if ((SECONDS - reported >= 3)); then
      echo "Compressing at level $level: $((100 * offset / size))%" >&2
      reported=$SECONDS
    fi
    dd bs=$MiB count=1 iflag=fullblock status=none
  done <"$work/kernel"
}

compress_kernel() {
  cat <"$kernel" >"$work/kernel"
  truncate --size="$size" "$work/kernel"
  feed_kernel | zstd --quiet --single-thread --check --ultra "-$level" >"$work/payload.zst"
  payload_size=$(stat --format=%s "$work/payload.zst")
  ((payload_size < 4095 * MiB)) || fail "$kernel does not compress enough for an image's 32-bit fields: make it smaller"
}

link_image() {
  local sources=$PWD/src/image_loader
  printf %s "${BUILT_IN_COMMAND_LINE:-}" >"$work/command_line.txt"
  (cd "$work" && clang-19 --target=aarch64-none-elf -DKERNEL_SIZE="$size" -DKERNEL_CODE_SIZE="$code_size" \
    -c "$sources/image_inputs.S")
  ld.lld-19 --script="$sources/image.ld" --pie --no-dynamic-linker -z notext -z norelro --gc-sections \
    --fix-cortex-a53-843419 "$work/image_inputs.o" \
    --whole-archive build/aarch64/lib{quarn,zstd_decoder,fdt}.a --no-whole-archive "$@" -o "$work/image.elf"
  llvm-objcopy-19 --output-target=binary "$work/image.elf" "$work/image.efi"
  [[ -z ${SYMBOLS:-} ]] || cp -- "$work/image.elf" "$SYMBOLS"
}

# OUT changes in one step or not at all.
deliver_image() {
  partial=$out.partial.$$
  cp -- "$work/image.efi" "$partial"
  mv --force -- "$partial" "$out"
}

check_settings
sizes=$(build/tools/inspect_kernel "$kernel" ${CODE_SIZE:+"$CODE_SIZE"})
read -r size code_size <<<"$sizes"

work=$(mktemp --directory "$PWD/build/image.XXXXXX")
trap 'rm -rf -- "$work" ${partial:+"$partial"}' EXIT
compress_kernel
link_image "$@"
deliver_image
printf '%s: %d bytes (kernel %d, of which code %d; compressed to %d)\n' \
  "$out" "$(stat --format=%s -- "$out")" "$size" "$code_size" "$payload_size"
