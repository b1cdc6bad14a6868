#!/usr/bin/env bash
# Installs everything the build, the run and the tests need on a fresh Debian 12 machine.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  libz-mingw-w64-dev
  wine64 wine xvfb xdotool x11-utils imagemagick
  locales fonts-wqy-microhei
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libcpp-httplib-dev libopencc-dev opencc libssl-dev libcurl4-openssl-dev
  clang libclang-rt-14-dev clang-format-14 openssl zip unzip time
  osslsigncode nginx
  python3 python3-cryptography
  chromium tidy firefox-esr mousepad dbus-daemon
)

# The 32-bit build's tests: this kernel runs no 32-bit programs itself, so the 32-bit Wine
# loader runs under qemu's user-mode emulator (registered below).
packages32=(qemu-user-static wine32:i386)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}" "${packages32[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine's ANSI code page follows the locale: zh_CN.UTF-8 gives code page 936.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
  $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# i386 programs go to qemu: Debian registers no such rule on amd64, where the kernel is expected
# to run them. F opens the emulator now, so the rule holds in any mount namespace. The rule does
# not survive a reboot; it is checked on every run.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  $SUDO mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-i386" ]; then
  i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf '%s' ":qemu-i386:M::$i386_magic:$i386_mask:/usr/bin/qemu-i386-static:F" |
    $SUDO tee "$binfmt/register" >/dev/null
fi
