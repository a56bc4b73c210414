#!/bin/sh
# Installs the Debian 12 packages the build, tests and benchmarks need (run as root or through
# sudo). Safe to run again.
set -eu
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
PACKAGES="build-essential cmake pkg-config systemd googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsystemd-dev libsqlite3-dev libcli11-dev libfmt-dev dbus-daemon
  util-linux binutils scdoc man-db groff-base bsdextrautils
  libcpp-httplib-dev libboost-dev libssl-dev zlib1g-dev libbrotli-dev libcrypt-dev curl openssl redfishtool
  python3-sushy chromium python3-websocket
  rsyslog rsyslog-openssl systemd-journal-remote clang-14 libclang-rt-14-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
