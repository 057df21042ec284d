#!/usr/bin/env bash
# Installs every Debian package the build, the tests (lame encodes the MP3 the
# decoding test reads) and scripts/check-format.sh need.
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
    clang libclang-rt-14-dev clang-format-14 lame
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
