#!/usr/bin/env python3
# Checks that every relative link and picture in README.md and docs/*.md names a file that exists
# and, after '#', a heading of that file (anchors as GitHub makes them). Prints each broken link;
# exits 1 when there is one.
#   python3 scripts/check-doc-links.py
import pathlib
import re
import sys

top = pathlib.Path(__file__).resolve().parent.parent
documents = [top / 'README.md'] + sorted((top / 'docs').glob('*.md'))
link = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)\)')


def anchors(path):
    found, seen = set(), {}
    in_code = False
    for line in path.read_text(encoding='utf-8').splitlines():
        if line.startswith('```'):
            in_code = not in_code
        if in_code or not line.startswith('#'):
            continue
        text = line.lstrip('#').strip().lower()
        slug = re.sub(r'[^\w\- ]', '', text).replace(' ', '-')
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else '%s-%d' % (slug, n))
    return found


broken = 0
for document in documents:
    text = re.sub(r'`[^`\n]*`', '', document.read_text(encoding='utf-8'))
    for target in link.findall(text):
        if re.match(r'[a-z]+:', target):
            continue
        name, _, anchor = target.partition('#')
        path = (document.parent / name).resolve() if name else document
        if not path.exists():
            print('%s: %s: no such file' % (document.relative_to(top), target))
            broken += 1
        elif anchor and path.suffix == '.md' and anchor not in anchors(path):
            print('%s: %s: no such heading' % (document.relative_to(top), target))
            broken += 1
sys.exit(1 if broken else 0)
