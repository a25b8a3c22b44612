#!/usr/bin/env python3
"""Reads the Google Benchmark JSON files of one scripts/bench run and prints the table: every row
a benchmark named with a "qf:" or "peer(<who>):" counter (bench/README.md), the median and min of
our figure and of the peer's over the runs, and the ratio of the medians.
Usage: table.py RESULT.json...  (one file per program, in the order they ran)"""
import json
import os
import re
import statistics
import sys

COUNTER = re.compile(r'^(?:qf|peer\((?P<who>[^)]*)\)):(?P<row>.+)$')


def fmt(v):
    if v is None:
        return '-'
    a = abs(v)
    if a == 0:
        return '0'
    if a >= 100:
        return f'{v:.0f}'
    return f'{v:#.3g}'.rstrip('.')  # three significant digits, trailing zeros kept


def read(path):
    """Rows of one program in the order its benchmarks are declared (runs are interleaved at
    random): row -> {'qf': [...], 'peer': [...], 'who': name}."""
    with open(path) as f:
        doc = json.load(f)
    rows, skipped = {}, []
    for b in doc.get('benchmarks', []):
        if b.get('run_type', 'iteration') != 'iteration':
            continue
        if b.get('error_occurred'):
            skipped.append(f"{b.get('name')}: {b.get('error_message', '')}")
            continue
        place = (b.get('family_index', 0), b.get('per_family_instance_index', 0))
        for key, value in b.items():
            m = COUNTER.match(key)
            if not m or not isinstance(value, (int, float)):
                continue
            r = rows.setdefault(m['row'], {'qf': [], 'peer': [], 'who': '', 'place': place})
            r['place'] = min(r['place'], place)
            if key.startswith('qf:'):
                r['qf'].append(float(value))
            else:
                r['peer'].append(float(value))
                r['who'] = m['who']
    order = sorted(rows, key=lambda row: rows[row]['place'])
    return {row: rows[row] for row in order}, skipped


def stats(values):
    if not values:
        return None, None, 0
    return statistics.median(values), min(values), len(values)


def main(paths):
    head = ['figure', 'qf median', 'qf min', 'peer', 'peer median', 'peer min', 'qf / peer', 'runs']
    lines, notes = [], []
    for path in paths:
        prog = os.path.splitext(os.path.basename(path))[0]
        try:
            rows, skipped = read(path)
        except (OSError, ValueError) as e:
            notes.append(f'{prog}: no results ({e})')
            continue
        notes += [f'{prog}: {s}' for s in skipped]
        if not rows:
            continue
        lines.append([f'**{prog}**', '', '', '', '', '', '', ''])
        for row, r in rows.items():
            qm, qmin, qn = stats(r['qf'])
            pm, pmin, pn = stats(r['peer'])
            ratio = qm / pm if qm is not None and pm else None
            lines.append([row, fmt(qm), fmt(qmin), r['who'] or '-', fmt(pm), fmt(pmin),
                          fmt(ratio), str(max(qn, pn))])
    width = [max(len(x) for x in col) for col in zip(head, *lines)]
    right = [False, True, True, False, True, True, True, True]

    def out(cells):
        return '| ' + ' | '.join(c.rjust(w) if r else c.ljust(w) for c, w, r in zip(cells, width, right)) + ' |'

    print(out(head))
    print('|' + '|'.join(('-' * (w + 1) + ':') if r else ('-' * (w + 2)) for w, r in zip(width, right)) + '|')
    for cells in lines:
        print(out(cells))
    for n in notes:
        print(f'\nnot in the table: {n}', end='')
    if notes:
        print()


if __name__ == '__main__':
    main(sys.argv[1:])
