#!/usr/bin/env bash
# Runs Dornavik against the local stand-in of the service host.
set -euo pipefail
echo "run: Dornavik cannot run yet: the program and its local service are still being built." >&2
exit 1
