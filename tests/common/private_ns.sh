#!/bin/sh
# Runs a command in a private user, mount and IPC namespace with fresh tmpfs mounts over the
# directories that hold the library's fixed paths (the spool directory under /run and the
# debug-log files under /mnt), so tests never touch the host's real ones. Works as root and
# unprivileged alike.
set -e
exec unshare -Urmi --propagation private sh -c '
  set -e
  run=$(readlink -f /var/run)
  mount -t tmpfs -o mode=0755 tmpfs "$run"
  mkdir -p "$run/jrlpop"
  mount -t tmpfs -o mode=0755 tmpfs /mnt
  mkdir -p /mnt/persistent_data/mmc1/mas024
  export ZTJRL_PRIVATE_NS=1
  exec "$@"
' private_ns "$@"
