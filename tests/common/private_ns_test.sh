#!/bin/sh
# The namespace wrapper where user namespaces are refused by the kernel: inside a chroot whose
# root is no mount point (as a debootstrap tree is), root still gets fresh mounts that stay
# inside and the command's exit code; an unprivileged user, or a root whose tree sits on a
# shared mount, gets a skip (77) with the reason instead of a bare failure. The chroot is made
# of the host's /usr in a mount namespace of this test's own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${PRIVATE_NS_TEST_AS:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
    PRIVATE_NS_TEST_AS=root exec unshare -m --propagation private sh "$0"
  elif unshare -Urm --propagation private true 2>/dev/null; then
    PRIVATE_NS_TEST_AS=userns exec unshare -Urm --propagation private sh "$0"
  elif [ "$(id -u)" -eq 0 ] && unshare -m --propagation unchanged true 2>/dev/null; then
    # Already in a chroot: the scratch mount below is checked not to be shared.
    PRIVATE_NS_TEST_AS=root PRIVATE_NS_TEST_CHECK_SHARED=1 \
      exec unshare -m --propagation unchanged sh "$0"
  fi
  echo "private_ns_test: skipped: no mount namespace of its own to build a chroot in" >&2
  exit 77
fi

top=$(mktemp -d)
trap 'umount -l "$top" 2>/dev/null || true; rmdir "$top"' EXIT
mount -t tmpfs -o mode=1777 tmpfs "$top"
if [ -n "${PRIVATE_NS_TEST_CHECK_SHARED:-}" ] &&
    grep " $top " /proc/self/mountinfo | tail -n 1 | grep -q " shared:"; then
  umount "$top"
  echo "private_ns_test: skipped: this chroot sits on a shared mount" >&2
  exit 77
fi
mount --make-private "$top"
root=$top/root
mkdir -p "$root/usr" "$root/proc" "$root/dev" "$root/run" "$root/mnt" "$root/tmp" "$root/var"
mount --rbind /usr "$root/usr"
for d in bin sbin lib lib32 lib64 libx32; do
  if [ -L "/$d" ]; then
    ln -s "$(readlink "/$d")" "$root/$d"
  elif [ -d "/$d" ]; then
    mkdir "$root/$d"
    mount --rbind "/$d" "$root/$d"
  fi
done
ln -s ../run "$root/var/run"
mount --rbind /proc "$root/proc"
mount --rbind /dev "$root/dev"
cp "$here/private_ns.sh" "$root/private_ns.sh"
touch "$root/run/marker"
# What the command checks: the wrapper's flag, a fresh /run and the prepared directories. It
# leaves a file in the spool directory and exits with its argument.
cat >"$root/probe.sh" <<'EOF'
[ "${ZTJRL_PRIVATE_NS:-}" = 1 ] || { echo "probe: ZTJRL_PRIVATE_NS unset" >&2; exit 11; }
[ ! -e /run/marker ] || { echo "probe: /run is not fresh" >&2; exit 12; }
[ -d /run/jrlpop ] && [ -d /mnt/persistent_data/mmc1/mas024 ] || { echo "probe: no dirs" >&2; exit 13; }
touch /run/jrlpop/spooled
exit "$1"
EOF

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
out=$top/stderr

# Runs the wrapper in the chroot as $1 (a user for setpriv, or "" for root); sets rc and leaves stderr
# in $out.
in_chroot() {
  user=$1
  shift
  rc=0
  if [ -n "$user" ]; then
    chroot --userspec="$user" "$root" sh /private_ns.sh "$@" 2>"$out" || rc=$?
  else
    chroot "$root" sh /private_ns.sh "$@" 2>"$out" || rc=$?
  fi
}

# Nothing the wrapped command did may show in the tree outside its namespace.
check_no_leak() {
  [ -e "$root/run/marker" ] || fail "$1: the chroot's /run lost its file"
  [ ! -e "$root/run/jrlpop" ] || fail "$1: the spool directory leaked out of the namespace"
  if grep -q " $root/run " /proc/self/mountinfo; then
    fail "$1: a mount over the chroot's /run is left outside"
  fi
}

# The kernel must refuse user namespaces here, or this test would show nothing.
if chroot "$root" unshare -Ur true 2>/dev/null; then
  fail "a user namespace was granted inside the chroot"
fi

# Root: a mount namespace alone, the command's own exit code, nothing left outside.
in_chroot "" sh /probe.sh 5
[ "$rc" = 5 ] || fail "root: exit $rc, expected the command's 5: $(cat "$out")"
[ ! -s "$out" ] || fail "root: unexpected stderr: $(cat "$out")"
check_no_leak root

# An unprivileged user: a skip with the reason. (Inside a user namespace only root is mapped.)
if [ "$PRIVATE_NS_TEST_AS" = root ]; then
  in_chroot 65534:65534 sh /probe.sh 0
  [ "$rc" = 77 ] || fail "unprivileged: exit $rc, expected 77: $(cat "$out")"
  grep -q "skipped: no user namespace .* and not root" "$out" ||
    fail "unprivileged: no reason given: $(cat "$out")"
  check_no_leak unprivileged
else
  echo "private_ns_test: the unprivileged case needs real root; not run"
fi

# Root on a shared mount: its mounts would reach the outside, so it skips and undoes them.
mount --make-shared "$top"
in_chroot "" sh /probe.sh 0
mount --make-private "$top"
[ "$rc" = 77 ] || fail "shared: exit $rc, expected 77: $(cat "$out")"
grep -q "skipped: /run would be shared with the outside" "$out" ||
  fail "shared: no reason given: $(cat "$out")"
check_no_leak shared

[ "$failed" = 0 ] && echo "private_ns_test: every case passed ($PRIVATE_NS_TEST_AS)"
exit "$failed"
