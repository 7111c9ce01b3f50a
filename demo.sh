#!/bin/bash
# Sets up and builds the suite, then runs every module on its example sheet:
# result sheets and plots go to out/.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh build
build/bin/quenzary demo -o out
