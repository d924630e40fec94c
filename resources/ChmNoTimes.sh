#!/bin/sh
# Zeroes the two compile times chmcmd writes into a .chm (the ITSF header's at byte 16, and the
# #SYSTEM file's record 10), so the same help sources give the same bytes. Usage: ChmNoTimes.sh FILE
set -eu
file=$1
zero() { printf '\000\000\000\000' | dd of="$file" bs=1 seek="$1" conv=notrunc status=none; }
[ "$(head -c 4 "$file")" = ITSF ] || { echo "$file: not a compiled help file" >&2; exit 1; }
zero 16
# #SYSTEM opens with its version (3) and then record 10 (4 bytes: the time).
at=$(od -An -v -tx1 "$file" | tr -d ' \n' | awk '{
  n = 0; s = $0
  while ((i = index(s, "030000000a000400")) > 0) {
    if ((n + i - 1) % 2 == 0) { if (found != "") { print "many"; exit } found = (n + i - 1) / 2 }
    n += i; s = substr(s, i + 1)
  }
  print found }')
case $at in
  '' | *[!0-9]*) echo "$file: no single #SYSTEM time record" >&2; exit 1 ;;
esac
zero $((at + 8))
