#!/bin/sh
# The manual pages render without a warning, by man and by mandoc's lint.
#   man_lint.sh PAGE...
set -eu
command -v mandoc >/dev/null || { echo "no mandoc here"; exit 77; }
for page in "$@"; do
    mandoc -T lint -W warning "$page"
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
