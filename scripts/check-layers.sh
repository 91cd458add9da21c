#!/usr/bin/env bash
# Fails when a folder includes one above it: core < midi < synth, lyrics <
# engine < server < gui < app. Each folder builds only on those below it.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - <<'PY'
import os, re, sys
rank = {'core': 0, 'midi': 1, 'synth': 2, 'lyrics': 2, 'engine': 3, 'server': 4, 'gui': 5, 'app': 6}
bad = []
for top in rank:
    for root, _, names in os.walk(top):
        for n in names:
            if not n.endswith(('.h', '.cpp')):
                continue
            p = os.path.join(root, n)
            for i, line in enumerate(open(p, errors='replace'), 1):
                m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                if m and m.group(1) in rank and m.group(1) != top and rank[m.group(1)] >= rank[top]:
                    bad.append(f"{p}:{i} includes {m.group(1)}/ from {top}/")
if bad:
    print("Includes that run up or sideways between layers:")
    print("\n".join(bad))
    sys.exit(1)
print("layers: no include runs upward")
PY
