#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# The discovery test runs its own D-Bus and avahi daemons in a private
# network namespace.
ensure_packages "${DISCOVERY_PACKAGES[@]}"
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900
