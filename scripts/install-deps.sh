#!/usr/bin/env bash
# Installs every Debian package the build, the tests (Clang, its runtimes,
# LLVM's linker and llvm-symbolizer, which names the functions and lines of the
# sanitizers' stacks, for the sanitized build and the fuzzers; lame encodes the
# MP3 the decoding test reads; lv2-dev, sordi and lilv-utils check the LV2
# bundle's description and liblilv-dev hosts it in the tests; JACK's headers
# for the standalone application's JACK support; JACK's server and xdotool for
# the standalone application's test) and scripts/check-format.sh need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libasound2-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth python3 unzip
    fonts-dseg fonts-liberation2
    libmpg123-dev libexpat1-dev nlohmann-json3-dev
    libjack-jackd2-dev jackd2 xdotool
    clang libclang-rt-14-dev lld llvm clang-format-14 lame
    lv2-dev sordi lilv-utils liblilv-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -gt 0 ] || exit 0

# sudo resets the environment: the setting that keeps apt-get and debconf from
# asking questions is passed on the command line, inside sudo.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        cat >&2 <<EOF
These Debian packages are missing: ${missing[*]}
Installing them needs root, and this machine has no sudo. Run this script as
root once (for example: su -c "$(realpath "$0")"), then run
scripts/setup.sh again as yourself: it builds and installs the plug-in for you.
EOF
        exit 1
    fi
    apt=(sudo "${apt[@]}")
fi
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
