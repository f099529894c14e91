#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a fresh Debian
# machine, including Wine's 32-bit half for the 32-bit launcher. Safe to run
# again: it changes only what is missing.
set -euo pipefail

sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"

packages=(
  cmake ninja-build g++ libgtest-dev nlohmann-json3-dev
  mingw-w64 binutils-mingw-w64
  wine wine64 wine32:i386 xvfb xauth xdotool
  python3 python3-pytest python3-pytest-xdist python3-pefile
  clang-14 libclang-rt-14-dev clang-tidy-14
  xorriso osslsigncode openssl
  softhsm2 opensc libengine-pkcs11-openssl
  chromium
  fuse3 python3-fusepy
)

update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  update=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  $sudo apt-get update -q
  update=0
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

# Wine's 32-bit loader is a 32-bit Linux program. Some kernels refuse those;
# there qemu-user runs them, registered for i386 ELF through binfmt_misc. Wine
# then needs its preloader (wine32-preloader:i386): without it qemu returns
# other addresses than the loader asks for, the prefix is made with an empty
# syswow64, and every 32-bit Windows program fails. With it a 32-bit program
# starts in about 2 s instead of about 0.5 s natively.
#
# WINE32_VIA_QEMU=1 takes that path on a kernel that runs 32-bit programs
# itself (a binfmt_misc entry comes before the kernel's own ELF loader).
# Undo: echo -1 > /proc/sys/fs/binfmt_misc/qemu-i386
runs_32bit_elf() {
  local dir rc=0
  dir=$(mktemp -d)
  printf '.globl _start\n_start: movl $1, %%eax\n movl $0, %%ebx\n int $0x80\n' >"$dir/t.s"
  as --32 "$dir/t.s" -o "$dir/t.o" && ld -m elf_i386 "$dir/t.o" -o "$dir/t" && "$dir/t" 2>/dev/null || rc=1
  rm -rf "$dir"
  return $rc
}
binfmt=/proc/sys/fs/binfmt_misc
if [ "${WINE32_VIA_QEMU:-0}" = 1 ] || [ -e "$binfmt/qemu-i386" ] || ! runs_32bit_elf; then
  qemu_packages=()
  for p in qemu-user-static wine32-preloader:i386; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || qemu_packages+=("$p")
  done
  if ((${#qemu_packages[@]})); then
    ((update)) && $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${qemu_packages[@]}"
  fi
  [ -e "$binfmt/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ ! -e "$binfmt/qemu-i386" ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
      $sudo tee "$binfmt/register" >/dev/null
  fi
  runs_32bit_elf || echo "install-deps: 32-bit Linux programs still don't run here; the 32-bit launcher can't run under Wine" >&2
fi
