#!/usr/bin/env bash
# Fails on a continuation bound to an object through Qt's own QFuture::then,
# onFailed or onCanceled (`.then(this, …)`, `.then(widget, …)`,
# `.onFailed(context, …)`): Qt 6.4 can run those on a destroyed object. Use
# tw::then / tw::onFailed / tw::onCanceled (core/async/Continuation.h).
# A first argument that is a lambda, QtFuture::Launch::… or a lone function
# object is fine. Arguments: files or folders (default: src, tools, tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
[ $# -gt 0 ] || set -- src tools tests
files=()
for p in "$@"; do
  if [ -d "$p" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done \
      < <(find "$p" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
            ! -path 'src/core/async/Continuation.h' -print0 | sort -z)
  else
    files+=("$p")
  fi
done
[ ${#files[@]} -gt 0 ] || exit 0
perl -0777 -ne '
  my $text = $_;
  $text =~ s{//[^\n]*}{}g;                 # line comments
  $text =~ s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse; # block comments, lines kept
  while ($text =~ m{\.(then|onFailed|onCanceled)\(\s*((?:[^\[\](),]|\((?:[^()]|\([^()]*\))*\))+?)\s*(,|\))}g) {
    my ($name, $first, $end, $at) = ($1, $2, $3, $-[0]);
    my $bad = ($first =~ /^this\b/) || ($end eq "," && $first !~ /^QtFuture::Launch::/);
    next unless $bad;
    my $line = 1 + (() = substr($text, 0, $at) =~ /\n/g);
    print "$ARGV:$line: .$name($first$end … binds a continuation to an object with Qt'"'"'s own form; use tw::$name (core/async/Continuation.h)\n";
    $found = 1;
  }
  END { $? = $found ? 1 : 0 }
' "${files[@]}"
