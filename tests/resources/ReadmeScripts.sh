#!/usr/bin/env bash
# Every script the README tells a user to type (scripts/..., bench/..., .ci/...) must run as written
# from a fresh clone: a file of the repository, recorded executable in git (a clone takes the mode
# from there, not from this checkout), starting with "#!".
# Usage: ReadmeScripts.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
in_git=false
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=true
named=$(grep -oE '(^|[^A-Za-z0-9_./-])(scripts|bench|\.ci)/[A-Za-z0-9_.-]+' README.md |
        sed -E 's/^[^sb.]//' | sort -u)
checked=0 bad=0
for path in $named; do
  [ -f "$path" ] || continue   # a folder, or a file the build makes
  checked=$((checked + 1))
  if $in_git; then
    mode=$(git ls-files -s -- "$path" | cut -d' ' -f1)
    if [ "$mode" != 100755 ]; then
      echo "$path: mode in git is ${mode:-(not tracked)}, not 100755 (git update-index --chmod=+x $path)"
      bad=$((bad + 1))
    fi
  elif [ ! -x "$path" ]; then
    echo "$path: not executable"
    bad=$((bad + 1))
  fi
  if [ "$(head -c 2 "$path")" != '#!' ]; then
    echo "$path: no #! line"
    bad=$((bad + 1))
  fi
done
echo "$checked scripts named in README.md checked ($(echo $named)), $bad problems"
[ "$checked" -gt 0 ] && [ "$bad" -eq 0 ]
