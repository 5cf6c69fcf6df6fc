#!/usr/bin/env bash
# build.sh [--configure-only] PRESET...: brings CMake presets up to date, and says nothing if they already are.
. tools/common.sh

configure_only=
if [[ $1 == --configure-only ]]; then
  configure_only=yes
  shift
fi

for preset; do
  lock "$preset"
  folder=build/$preset
  # CMake's cache holds absolute paths, so it is of no use once the project has moved.
  grep --quiet --no-messages --line-regexp --fixed-strings "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" \
    "$folder/CMakeCache.txt" || rm -rf "$folder"
  [[ -f $folder/build.ninja ]] || quietly cmake --preset "$preset"

  if [[ -n $configure_only ]]; then
    quietly ninja -C "$folder" build.ninja
  elif [[ $(ninja -C "$folder" -n) != *"no work to do"* ]]; then
    echo "Building $preset"
    quietly ninja -C "$folder" --quiet
  fi
done
