#!/usr/bin/env bash
# The continuation check reports exactly the planted lines marked "bad".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../../../scripts/check_continuations.sh"
planted="$here/planted.cpp.in"
if out="$("$check" "$planted")"; then
  echo "the check passed a file with planted bad continuations" >&2
  exit 1
fi
got="$(printf '%s\n' "$out" | sed -E 's/^[^:]*:([0-9]+):.*/\1/' | sort -n | tr '\n' ' ')"
want="$(grep -n '// bad' "$planted" | cut -d: -f1 | sort -n | tr '\n' ' ')"
if [ "$got" != "$want" ]; then
  echo "reported lines: $got" >&2
  echo "planted lines:  $want" >&2
  exit 1
fi
