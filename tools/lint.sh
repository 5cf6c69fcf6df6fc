#!/usr/bin/env bash
# lint.sh [--reformat]: checks the format and runs clang-tidy, or only rewrites the format.
. tools/common.sh

mapfile -t files < <(find src tests tools cmake -name '*.cpp' -o -name '*.h')
if [[ ${1:-} == --reformat ]]; then
  exec clang-format-19 -i "${files[@]}"
fi
clang-format-19 --dry-run --Werror "${files[@]}"

# Each file is checked with the flags of the preset that ships it.
preset_of() {
  case $1 in
    tests/*) echo host-tests ;;
    tools/inspect_kernel/*) echo tools ;;
    *) echo aarch64 ;;
  esac
}

tools/build.sh --configure-only host-tests
export -f quietly
for file in "${files[@]}"; do
  [[ $file == *.h ]] || echo "-p=build/$(preset_of "$file") $file"
done | xargs --max-lines=1 --max-procs="$(nproc)" bash -c 'quietly clang-tidy-19 --quiet "$@"' lint
echo "clang-format and clang-tidy: ${#files[@]} files are clean"
