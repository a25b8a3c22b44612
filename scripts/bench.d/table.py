#!/usr/bin/env python3
"""Reads the Google Benchmark JSON files of one scripts/bench run and prints the table: every row
a benchmark names with a "qf:" counter (bench/README.md), our figure's median and worst over the
runs, what the row is compared with (its kind and what exactly) with that figure's median and
worst, and the ratio of the medians.
A run's worst is the worst of its figure and of any "worst:" counter it gives beside it (the worst
of several measurements the run sums up). Worst is the largest, or the smallest for a row whose
figure is better higher ("qf(higher):").
Usage: table.py RESULT.json...  (one file per program, in the order they ran)"""
import json
import os
import re
import statistics
import sys

OURS = re.compile(r'^qf(?:\((?P<higher>higher)\))?:(?P<row>.+)$')
AGAINST = re.compile(r'^vs\((?P<kind>[^;)]*); (?P<what>[^)]*)\):(?P<row>.+)$')
WORST = 'worst:'


def fmt(v):
    if v is None:
        return '-'
    a = abs(v)
    if a == 0:
        return '0'
    if a >= 100:
        return f'{v:.0f}'
    return f'{v:#.3g}'.rstrip('.')  # three significant digits, trailing zeros kept


def new_row(place):
    return {'qf': [], 'qf_worst': [], 'vs': [], 'vs_worst': [], 'kind': '', 'what': '', 'higher': False,
            'place': place}


def read(path):
    """Rows of one program in the order its benchmarks are declared (runs are interleaved at
    random): row -> values of each side, the side's worst values, kind, what, direction."""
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
            if not isinstance(value, (int, float)) or isinstance(value, bool):
                continue
            worst = key.startswith(WORST)
            name = key[len(WORST):] if worst else key
            m, side = OURS.match(name), 'qf'
            if not m:
                m, side = AGAINST.match(name), 'vs'
            if not m:
                continue
            r = rows.setdefault(m['row'], new_row(place))
            r['place'] = min(r['place'], place)
            if side == 'qf':
                r['higher'] = r['higher'] or bool(m['higher'])
            else:
                r['kind'], r['what'] = m['kind'], m['what']
            r[side + ('_worst' if worst else '')].append(float(value))
    order = sorted(rows, key=lambda row: rows[row]['place'])
    return {row: rows[row] for row in order}, skipped


def median(values):
    return statistics.median(values) if values else None


def worst(values, higher):
    if not values:
        return None
    return min(values) if higher else max(values)


HEAD = ['figure', 'median', 'worst', 'compared with', 'what exactly', 'its median', 'its worst', 'qf / it', 'runs']
RIGHT = [False, True, True, False, False, True, True, True, True]


def main(paths):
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
        lines.append([f'**{prog}**'] + [''] * (len(HEAD) - 1))
        for row, r in rows.items():
            qm, vm = median(r['qf']), median(r['vs'])
            ratio = qm / vm if qm is not None and vm else None
            title = row + (' (higher is better)' if r['higher'] else '')
            lines.append([title, fmt(qm), fmt(worst(r['qf'] + r['qf_worst'], r['higher'])), r['kind'] or '-',
                          r['what'] or '-', fmt(vm), fmt(worst(r['vs'] + r['vs_worst'], r['higher'])), fmt(ratio),
                          str(max(len(r['qf']), len(r['vs'])))])
    width = [max(len(x) for x in col) for col in zip(HEAD, *lines)]

    def out(cells):
        return '| ' + ' | '.join(c.rjust(w) if r else c.ljust(w) for c, w, r in zip(cells, width, RIGHT)) + ' |'

    print(out(HEAD))
    print('|' + '|'.join(('-' * (w + 1) + ':') if r else ('-' * (w + 2)) for w, r in zip(width, RIGHT)) + '|')
    for cells in lines:
        print(out(cells))
    for n in notes:
        print(f'\nnot in the table: {n}', end='')
    if notes:
        print()


if __name__ == '__main__':
    main(sys.argv[1:])
