#!/usr/bin/env bash
# Installs the Debian packages the client needs (where missing), then
# configures and builds it in build/. Sourced by the run and test scripts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/warnings.sh"

ensure_packages g++ "${BUILD_PACKAGES[@]}"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    "$WARNINGS_OPTION" ${CMAKE_EXTRA_ARGS:-}
cmake --build "$BUILD_DIR" -j"$(nproc)"
