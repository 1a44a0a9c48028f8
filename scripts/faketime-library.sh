#!/usr/bin/env bash
# Prints the path of libfaketime's library (Debian's package libfaketime, pulled in by faketime)
# as the system has it: the file the package installed, else the one in this machine's
# multiarch folder. Without it, says how to install it and ends with status 1. The tests that
# pin a clock (tests/support/PinnedClock.h) and scripts/test-at-instants.sh find it here.
set -euo pipefail
lib=$(dpkg -L libfaketime 2>/dev/null | grep -m1 '/libfaketime\.so\.1$' || true)
if [ -z "$lib" ]; then
  arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch 2>/dev/null ||
    echo "$(uname -m)-linux-gnu")
  lib=/usr/lib/$arch/faketime/libfaketime.so.1
fi
if [ ! -f "$lib" ]; then
  echo "libfaketime is not installed (Debian package faketime: bash scripts/install-deps.sh)" >&2
  exit 1
fi
echo "$lib"
