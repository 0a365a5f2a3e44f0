#!/usr/bin/env bash
# Installs what is missing, builds the picture renderer and renders the
# client's windows and dialogs, on the offscreen platform against the test
# server on 127.0.0.1, into docs/pictures/ (or the folder given).
#   scripts/render-pictures.sh [OUTPUT-FOLDER]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUTPUT="$(realpath -m "${1:-$ROOT/docs/pictures}")"

export BUILD_DIR="${BUILD_DIR:-$ROOT/build-pictures}"
export CMAKE_EXTRA_ARGS="${CMAKE_EXTRA_ARGS:-} -DQUORVEL_PICTURES=ON"
source "$ROOT/scripts/setup.sh"

QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/pictures/renderpictures" "$OUTPUT"
