#!/usr/bin/env bash
# Installs the Debian packages the client needs (where missing), then
# configures and builds it in build/. Sourced by the run and test scripts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/packages.sh"

ensure_packages \
    cmake g++ make pkg-config \
    qt6-base-dev qt6-base-dev-tools libgl-dev \
    libavahi-compat-libdnssd-dev \
    fonts-dejavu-core

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA_ARGS:-}
cmake --build "$BUILD_DIR" -j"$(nproc)"
