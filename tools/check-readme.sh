#!/bin/bash
# check-readme.sh QUENZARY README: every block of README between
#   <!-- generated: ARGS -->  and  <!-- end generated -->
# is exactly what `quenzary ARGS` prints, so that the README's parameter and
# key-figure tables are the modules' own. Prints the difference otherwise.
set -euo pipefail
q=$1
readme=$2
python3 - "$q" "$readme" <<'PY'
import re, subprocess, sys, difflib
q, readme = sys.argv[1], sys.argv[2]
text = open(readme, encoding="utf-8").read()
blocks = re.findall(r"<!-- generated: (.*?) -->\n(.*?)<!-- end generated -->", text, re.S)
if not blocks:
    sys.exit("no generated blocks in " + readme)
status = 0
for args, body in blocks:
    want = subprocess.run([q] + args.split(), check=True, capture_output=True, text=True).stdout
    if body != want:
        status = 1
        print("README block for 'quenzary %s' differs from its output:" % args)
        sys.stdout.writelines(difflib.unified_diff(body.splitlines(True), want.splitlines(True), "README", "quenzary"))
print("%d generated blocks checked" % len(blocks))
sys.exit(status)
PY
