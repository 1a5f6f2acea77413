#!/usr/bin/env bash
# Runs a test program inside this (Xvfb) display with a notification area beside it: trayer,
# an XEmbed tray, as a desktop panel would give. Stops trayer when the program ends.
set -euo pipefail
trayer --edge top --align right --widthtype pixel --width 100 --height 24 >/dev/null 2>&1 &
tray=$!
trap 'kill "$tray" 2>/dev/null || true' EXIT
# The tray owns its selection a moment after it starts: the test waits for it.
KESTRUNE_TEST_TRAY_HOST=1 "$@"
