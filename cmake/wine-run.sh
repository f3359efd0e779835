#!/usr/bin/env bash
# Runs a Windows test program under Wine in the prefix that `make win64` made.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG=-all
exec wine "$@"
