#!/usr/bin/env bash
# The Debian packages the scripts need, each list in one place; every script
# installs the lists it uses and adds only its own few.

# What builds the client and its tests (the compiler is each script's own).
BUILD_PACKAGES=(
    cmake make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libavahi-compat-libdnssd-dev
    fonts-dejavu-core
)

# What the discovery test and benchmark start in namespaces of their own.
DISCOVERY_PACKAGES=(dbus avahi-daemon avahi-utils libnss-mdns iproute2 util-linux)

# ensure_packages NAME...: installs those Debian packages that are missing
# (apt-get; through sudo when not run as root). Services that come with them
# are not started: the tests start their own daemons, in namespaces of their
# own, and none may announce on the machine's network.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    local policy=/usr/sbin/policy-rc.d placed=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod +x "$policy"
        placed=1
    fi
    local status=0
    $sudo apt-get update -q || status=$?
    if [ "$status" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
            "${missing[@]}" || status=$?
    fi
    [ -n "$placed" ] && $sudo rm -f "$policy"
    return "$status"
}
