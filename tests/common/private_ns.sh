#!/bin/sh
# Runs a command in a private mount namespace with fresh tmpfs mounts over the directories that
# hold the library's fixed paths (the spool directory under /run and the debug-log files under
# /mnt), so tests never touch the host's real ones. The IPC namespace is private too: shared
# memory that writers of a test's stores leave behind goes with the test.
#
# Where user namespaces work, root and unprivileged users alike get a private user and mount
# namespace. Without them (a chroot, or a container that refuses them), root gets a mount
# namespace alone; inside a chroot whose root is no mount point its propagation cannot be made
# private, so it is left unchanged and each mount is checked not to be shared with the outside.
# When none of that is possible, the command does not run: the reason goes to stderr and the
# exit code is 77, which ctest reports as a skip (SKIP_RETURN_CODE).
#
# ZTJRL_NS_NO_USERNS=1 acts as if user namespaces were refused (for the wrapper's own test).
set -e
skip=77

# The part that runs inside the namespace: $1 is how it got there, the rest is the command.
inner='
  set -e
  how=$1
  shift
  run=$(readlink -f /var/run)
  # A mount below a shared one would show outside too, and in every other test namespace.
  private_mount() {
    mount -t tmpfs -o mode=0755 tmpfs "$1"
    shared=""
    while read -r _ _ _ _ point tags; do
      [ "$point" != "$1" ] || shared=${tags#*shared:}
      [ "$point" != "$1" ] || [ "$shared" != "$tags" ] || shared=""
    done </proc/self/mountinfo
    if [ "$how" = unchanged ] && [ -n "$shared" ]; then
      umount "$1"
      echo "private_ns: skipped: $1 would be shared with the outside (this root sits on a shared" \
        "mount; make it private: mount --bind DIR DIR && mount --make-private DIR)" >&2
      exit '"$skip"'
    fi
  }
  private_mount "$run"
  mkdir -p "$run/jrlpop"
  private_mount /mnt
  mkdir -p /mnt/persistent_data/mmc1/mas024
  export ZTJRL_PRIVATE_NS=1
  exec "$@"
'

if [ "${ZTJRL_NS_NO_USERNS:-0}" != 1 ] && unshare -Urmi --propagation private true 2>/dev/null; then
  exec unshare -Urmi --propagation private sh -c "$inner" private_ns userns "$@"
fi
why=$(unshare -Ur true 2>&1 || true)
[ "${ZTJRL_NS_NO_USERNS:-0}" != 1 ] || why="refused (ZTJRL_NS_NO_USERNS=1)"
if [ "$(id -u)" -ne 0 ]; then
  echo "private_ns: skipped: no user namespace (${why:-unshare -Ur failed}) and not root," \
    "so no private mount namespace for: $*" >&2
  exit $skip
fi
if unshare -mi --propagation private true 2>/dev/null; then
  exec unshare -mi --propagation private sh -c "$inner" private_ns private "$@"
fi
# A chroot: its root is no mount point, so its propagation cannot be changed.
if [ -r /proc/self/mountinfo ] && unshare -mi --propagation unchanged true 2>/dev/null; then
  exec unshare -mi --propagation unchanged sh -c "$inner" private_ns unchanged "$@"
fi
echo "private_ns: skipped: no user namespace (${why:-unshare -Ur failed}) and no mount namespace" \
  "for root ($(unshare -m --propagation unchanged true 2>&1 || true); /proc mounted?): $*" >&2
exit $skip
