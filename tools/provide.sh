#!/usr/bin/env bash
# provide.sh GROUP...: installs or fetches what a command needs and this machine lacks. The groups are the provide_
# functions below.
. tools/common.sh

root=$PWD
apt_state=$root/build/apt

as_root() {
  if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

update_package_lists() {
  [[ -v lists_updated ]] || quietly as_root apt-get update || fail "apt-get update failed: check this machine's network"
  lists_updated=yes
}

install_packages() {
  local package missing=()
  for package; do
    [[ $(dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  ((${#missing[@]} != 0)) || return 0

  echo "Installing ${missing[*]}"
  update_package_lists
  quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get install --yes --no-install-recommends "${missing[@]}" ||
    fail "cannot install ${missing[*]}"
}

debian_mirror() {
  # shellcheck disable=SC2016 # The variable is apt's.
  apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' | sed -n 1p
}

# apt-get on Debian 13's signed archive, in a state of our own that leaves the machine's sources alone.
# The first argument is the architecture whose packages it sees.
trixie_apt() {
  local state=$apt_state/$1 architecture=$1 mirror
  shift
  local apt=(apt-get -o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::lists=$state/lists" -o Dir::State::status=/dev/null -o "Dir::Cache=$state/cache"
    -o "APT::Architecture=$architecture" -o "APT::Architectures=$architecture" -o Acquire::Languages=none
    -o APT::Sandbox::User=root)

  # The lists are good for a day: the archive drops a package's file when it is superseded.
  if [[ -z $(find "$state/updated" -mtime -1 2>/dev/null) ]]; then
    [[ -n $(debian_mirror) ]] || update_package_lists
    mirror=$(debian_mirror)
    [[ -n $mirror ]] || fail "apt knows no Debian mirror on this machine"
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    printf '%s [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' \
      deb "$mirror" deb-src "$mirror" >"$state/sources.list"
    quietly "${apt[@]}" --error-on=any update || return 1
    touch "$state/updated"
  fi
  quietly "${apt[@]}" "$@"
}

# An empty folder to work in. What is moved out of it is complete, so an interrupted run leaves nothing half done.
fresh_staging() {
  staging=$root/build/staging
  rm -rf "$staging"
  mkdir -p "$staging"
}

# unpack_library SETTING SOURCE_PACKAGE ARCHIVE SHA256 FOLDER
unpack_library() {
  local setting=$1 package=$2 name=$3 sum=$4 folder=$5
  local archive=${!setting:-}
  [[ -d build/libraries/$folder ]] && return

  fresh_staging
  if [[ -z $archive ]]; then
    echo "Fetching $name"
    archive=$staging/$name
    (cd "$staging" && trixie_apt arm64 source --download-only --tar-only "$package") ||
      fail "cannot fetch $name: get it some other way and pass $setting=file"
  fi
  [[ -f $archive ]] || fail "$archive does not exist: set $setting to a copy of $name"
  [[ $(sha256sum <"$archive") == "$sum  -" ]] || fail "$archive has the wrong SHA-256: set $setting to a copy of $name"

  tar --extract --xz --no-same-owner --directory "$staging" "$folder" <"$archive"
  mkdir -p build/libraries
  mv "$staging/${folder%/*}" build/libraries/
}

# unpack_package PACKAGE FOLDER: a Debian 13 package for arm64, unpacked without being installed.
unpack_package() {
  [[ -d $2/$1 ]] && return
  echo "Fetching $1 from Debian 13"
  fresh_staging
  (cd "$staging" && trixie_apt arm64 download "$1") || fail "cannot fetch $1: check this machine's network"
  dpkg-deb --extract "$staging"/*.deb "$staging/$1"
  mkdir -p "$2"
  mv "$staging/$1" "$2/"
}

provide_compiler() {
  install_packages clang-19 lld-19 llvm-19 cmake ninja-build zstd xz-utils debian-archive-keyring
}

provide_libraries() {
  unpack_library ZSTD_ARCHIVE libzstd libzstd_1.5.7+dfsg.orig.tar.xz \
    0c092ef267edce57ba7f3f2645c861f72eaf5e76273c6c3632869423464b90a5 zstd-1.5.7/lib
  unpack_library LIBFDT_ARCHIVE device-tree-compiler device-tree-compiler_1.7.2.orig.tar.xz \
    92d8ca769805ae1f176204230438fe52808f4e1c7944053c9eec0e649b237539 dtc-1.7.2/libfdt
}

provide_emulator() {
  install_packages qemu-system-arm qemu-efi-aarch64 python3
}

provide_firmware() {
  unpack_package qemu-efi-aarch64 build/firmware
  unpack_package u-boot-qemu build/firmware
}

provide_test_tools() {
  install_packages libclang-rt-19-dev clang-format-19 clang-tidy-19 libgtest-dev libgmock-dev python3-pytest \
    python3-pytest-xdist python3-pefile device-tree-compiler swtpm tpm2-tools sbsigntool openssl
}

provide_bench_inputs() {
  unpack_package libllvm19 build/bench
  unpack_package libzstd-dev build/bench
  unpack_package libc6-dev build/bench
}

lock provide
for group; do "provide_$group"; done
rm -rf build/staging
