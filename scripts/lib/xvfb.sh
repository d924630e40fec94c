# Sourced by the scripts that need a private virtual display (scripts/run, bench/run).
# start_xvfb WIDTHxHEIGHT LOG: starts Xvfb on a free display number (-displayfd), exports DISPLAY
# and sets XVFB_PID; the caller ends the server.
start_xvfb() {
  local size=$1 log=$2 numbers display=
  numbers=$(mktemp)
  exec {fd}<>"$numbers"
  Xvfb -displayfd "$fd" -screen 0 "${size}x24" -noreset -nolisten tcp >"$log" 2>&1 &
  XVFB_PID=$!
  exec {fd}>&-
  for _ in $(seq 100); do
    display=$(head -n 1 "$numbers" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
  done
  rm -f "$numbers"
  if [ -z "$display" ]; then
    echo "Xvfb did not start (log: $log)" >&2
    return 1
  fi
  export DISPLAY=":$display"
}
