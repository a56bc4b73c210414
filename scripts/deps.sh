#!/bin/sh
# Installs the Debian 12 packages this tree needs (run as root or through sudo). Safe to run
# again; only what is missing is installed.
#   scripts/deps.sh        what building the library and jrlctl and running them needs: the
#                          demo's set (jq and less for its hints and jrlctl's pager, man for
#                          the pages)
#   scripts/deps.sh test   that, and what the tests, benchmarks and fuzzers need besides: test
#                          frameworks, the peers the tests talk to (rsyslog, journald's
#                          tools, curl, redfishtool, sushy, the Prometheus parser, Chromium, D-Bus) and clang
set -eu
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
BUILD="build-essential cmake pkg-config nlohmann-json3-dev libsystemd-dev libsqlite3-dev
  libcli11-dev libfmt-dev libcpp-httplib-dev libboost-dev libssl-dev zlib1g-dev libbrotli-dev libcrypt-dev
  librelp-dev libpcre2-dev
  scdoc jq less man-db groff-base"
TEST="googletest libgtest-dev libgmock-dev libbenchmark-dev systemd dbus-daemon util-linux
  bsdextrautils curl openssl redfishtool python3-sushy python3-websocket python3-prometheus-client chromium rsyslog rsyslog-openssl rsyslog-relp
  systemd-journal-remote libxml2-dev libxml2-utils clang-14 libclang-rt-14-dev"
case "${1:-build}" in
  build) PACKAGES=$BUILD ;;
  test) PACKAGES="$BUILD $TEST" ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
