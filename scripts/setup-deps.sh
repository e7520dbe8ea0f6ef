#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Quick when everything is present: only missing packages are fetched.
set -eu

packages=(
  cmake ninja-build g++ pkg-config make
  libsdl2-dev libx11-dev libgl-dev zlib1g-dev libstb-dev libarchive-dev libmpg123-dev libcurl4-openssl-dev
  libgtest-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 mesa-utils
  zenity xdg-utils xdotool x11-utils xclip imagemagick sox ffmpeg ngircd
  pasmo binutils-z80 fuse-emulator-utils libz80ex-dev zmakebas lame
  zip unzip python3 openssl
  opense-basic fonts-misaki console-setup
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
