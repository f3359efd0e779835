#!/usr/bin/env bash
# Runs a Windows test program under Wine, as wine-run.sh does, with a
# virtual X server of its own (Debian's xvfb) for the windows it opens; the
# server ends with the program. Without Xvfb, or when it does not start, the
# program runs without a display and WINE_TEST_NO_DISPLAY says why (its
# window tests then skip with that reason).
set -uo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
here=$(dirname "$0")
unset DISPLAY
reason=""
if ! command -v Xvfb >/dev/null 2>&1; then
  reason="Xvfb is not installed (Debian's xvfb)"
else
  number=$(mktemp)
  # Xvfb chooses a free display itself and writes its number when it is
  # ready for clients.
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$number" 2>/dev/null &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$number"' EXIT
  for _ in $(seq 100); do
    [ -s "$number" ] && break
    kill -0 $xvfb 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$number" ]; then
    export DISPLAY=":$(head -n 1 "$number")"
  else
    reason="Xvfb did not start"
  fi
fi
if [ -n "$reason" ]; then
  export WINE_TEST_NO_DISPLAY="$reason"
  echo "wine-run-display: $reason; windows cannot be opened" >&2
fi
"$here/wine-run.sh" "$@"
