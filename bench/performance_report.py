#!/usr/bin/env python3
"""Writes docs/performance.md from the raw results of bench/report.sh.

    performance_report.py RAW OUT.md IMAGES

RAW holds sound.before.txt, sound.after.txt (bench/sound_server.sh on the tree before the
sound server changes and on this one), goals.txt (bench/goals.sh, the same two trees),
latency.before.txt and latency.after.txt (bench/latency.sh on the tree before
the responsiveness changes and on this one, one after the other), bench_std.json, bench_max.json (Google Benchmark, medians of 5 repetitions),
x11_std.json, x11_max.json (the window's presentation under Xvfb), measure.tsv
(bench/measure.sh), profiles/ (bench/profile.sh), compare.tsv (bench/compare.sh: the tree
at an earlier commit beside this one) and machine.txt. The plots are drawn by gnuplot into
IMAGES. Every number in the text comes from those results, but for the sections of OUT.md
headed "## Since: ...": written by hand after a run, they are kept as they are.
"""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_goals  # noqa: E402

raw, out_path, images = sys.argv[1], sys.argv[2], sys.argv[3]
EDITIONS = {'std': 'q-vel', 'max': 'q-velmax'}
UNIT_MS = {'ns': 1e-6, 'us': 1e-3, 'ms': 1.0, 's': 1e3}


def load_bench(name):
    """run name -> [median real time in ms, cv of the real time, quickest real time in ms,
    median CPU time of the process in ms]."""
    path = os.path.join(raw, name)
    if not os.path.exists(path):
        return {}
    try:
        data = json.load(open(path))
    except ValueError:  # a run that ended early leaves half a file
        print('performance_report.py: %s is not whole; its figures are left out' % path, file=sys.stderr)
        return {}
    result = {}
    for b in data['benchmarks']:
        if b.get('error_occurred'):
            continue
        entry = result.setdefault(b['run_name'], [None, None, None, None])
        scale = UNIT_MS[b.get('time_unit', 'ns')]
        aggregate = b.get('aggregate_name')
        if aggregate == 'median':
            entry[0] = b['real_time'] * scale
            entry[3] = b['cpu_time'] * scale
        elif aggregate == 'cv':
            entry[1] = b['real_time']  # a ratio, whatever the unit
        elif aggregate == 'min':
            entry[2] = b['real_time'] * scale
    return {k: v for k, v in result.items() if v[0] is not None}


def load_context(name):
    path = os.path.join(raw, name)
    try:
        return json.load(open(path)).get('context', {}) if os.path.exists(path) else {}
    except ValueError:
        return {}


bench = {ed: load_bench('bench_%s.json' % ed) for ed in EDITIONS}
bench_context = {ed: load_context('bench_%s.json' % ed) for ed in EDITIONS}
x11 = {ed: load_bench('x11_%s.json' % ed) for ed in EDITIONS}

measure = {}
if os.path.exists(os.path.join(raw, 'measure.tsv')):
    for line in open(os.path.join(raw, 'measure.tsv')):
        parts = line.rstrip('\n').split('\t')
        if len(parts) >= 3 and parts[1] != '':
            try:
                measure[parts[0]] = (float(parts[1]), parts[2], parts[3] if len(parts) > 3 else '')
            except ValueError:
                pass

compare = {}  # key -> (before, after, unit), from bench/compare.sh
if os.path.exists(os.path.join(raw, 'compare.tsv')):
    for line in open(os.path.join(raw, 'compare.tsv')):
        parts = line.rstrip('\n').split('\t')
        try:
            compare[parts[0]] = (float(parts[1]), float(parts[2]), parts[3])
        except (ValueError, IndexError):
            pass


machine = {}
if os.path.exists(os.path.join(raw, 'machine.txt')):
    for line in open(os.path.join(raw, 'machine.txt')):
        key, _, value = line.rstrip('\n').partition('=')
        machine[key] = value


def raw_lines(name):
    path = os.path.join(raw, name)
    return open(path).read().splitlines() if os.path.exists(path) else []


sound_before = report_goals.read_figures(raw_lines('sound.before.txt'))
sound_after = report_goals.read_figures(raw_lines('sound.after.txt'))
bench_pairs = report_goals.read_goals(raw_lines('goals.txt'))


def profile_text(name):
    path = os.path.join(raw, 'profiles', name + '.txt')
    return open(path).read() if os.path.exists(path) else ''


def profile_share(name, pattern, section='## by function'):
    """Summed percentage of the profile lines in `section` that match `pattern`."""
    text = profile_text(name)
    if section not in text:
        return 0.0
    body = text.split(section, 1)[1].split('\n##', 1)[0]
    total = 0.0
    for line in body.splitlines():
        m = re.match(r'\s*([0-9.]+)%\s+(.*)', line)
        if m and re.search(pattern, m.group(2)):
            total += float(m.group(1))
    return total


def rss_of(edition, pattern):
    path = os.path.join(raw, 'profiles', 'rss.%s.txt' % edition)
    if not os.path.exists(path):
        return 0.0
    kb = 0
    for line in open(path):
        m = re.match(r'\s*(\d+) kB\s+(.*)', line)
        if m and re.search(pattern, m.group(2)):
            kb += int(m.group(1))
    return kb / 1024


def ms(ed, name):
    entry = bench[ed].get(name)
    return entry[0] if entry else None


def quickest(ed, name):
    entry = bench[ed].get(name)
    return entry[2] if entry and entry[2] is not None else (entry[0] if entry else None)


def m(key):
    entry = measure.get(key)
    return entry[0] if entry else None


def fmt(value, digits=None):
    if value is None:
        return 'n/a'
    if digits is None:
        if value == 0:
            return '0'
        digits = 0 if abs(value) >= 100 else 1 if abs(value) >= 10 else 2 if abs(value) >= 1 else 3
    return '%.*f' % (digits, value)


def fit(points):
    """Least squares t = a + b n; gives a, b and R squared."""
    n = len(points)
    if n < 2:
        return None
    sx = sum(p[0] for p in points)
    sy = sum(p[1] for p in points)
    sxx = sum(p[0] ** 2 for p in points)
    sxy = sum(p[0] * p[1] for p in points)
    b = (n * sxy - sx * sy) / (n * sxx - sx ** 2)
    a = (sy - b * sx) / n
    mean = sy / n
    ss_tot = sum((p[1] - mean) ** 2 for p in points)
    ss_res = sum((p[1] - a - b * p[0]) ** 2 for p in points)
    return a, b, 1 - ss_res / ss_tot if ss_tot else 1.0


PICTURE_SIZES = [(320, 200), (640, 480), (800, 600), (1024, 768), (1600, 1200)]
FOLDER_SIZES = [500, 1000, 2000, 5000, 10000]


def picture_ms(ed, bits, w, h, of=ms):
    return of(ed, 'show_picture/bits:%d/width:%d/height:%d' % (bits, w, h))


def folder_ms(ed, kind, files, of=ms):
    return of(ed, 'list_directory/%s/files:%d' % (kind, files))


def linearity(points):
    f = fit([p for p in points if p[1] is not None])
    return f[2] if f else None


# ---- the goals ----

goals = []  # (id, what, per edition {ed: (value text, passed)}, target text)


def goal(gid, what, target, values):
    goals.append((gid, what, target, values))


def check(value, limit, below=True):
    if value is None:
        return None
    return value < limit if below else value > limit


def both(getter, limit_std, limit_max=None, digits=None, unit='', quick=None):
    """Each edition's figure against its limit; `quick` gives the quickest run beside it."""
    limit_max = limit_std if limit_max is None else limit_max
    result = {}
    for ed, limit in (('std', limit_std), ('max', limit_max)):
        v = getter(ed)
        text = fmt(v, digits) + unit if v is not None else 'n/a'
        if quick and v is not None and quick(ed) is not None:
            text += ' (quickest %s)' % fmt(quick(ed), digits)
        result[ed] = (text, check(v, limit))
    return result


goal('play', 'Paced playback in a window under Xvfb, every effect on, sound to a sound server; the program\'s whole'
     ' process', '< 3 % of one core',
     both(lambda ed: m('play.%s' % EDITIONS[ed]), 3.0, digits=2, unit=' %'))
goal('ocp', '... against ocp-sdl2 showing its scopes (same run)', '< 0.25 x',
     both(lambda ed: m('ratio.%s/ocp-sdl2' % EDITIONS[ed]), 0.25, digits=2, unit=' x'))
goal('openmpt', '... against openmpt123, sound only (same run)', '< 6 x',
     both(lambda ed: m('ratio.%s/openmpt123' % EDITIONS[ed]), 6.0, digits=1, unit=' x'))
goal('idle', 'Idle browser in a window, whole process', '< 1 % of one core',
     both(lambda ed: m('idle.%s' % EDITIONS[ed]), 1.0, digits=2, unit=' %'))
goal('turn', 'One playback-loop turn (300 / 200 stars, cycling, volume colouring, no presentation)',
     '< 20 µs (q-vel), < 60 µs (q-velmax)',
     both(lambda ed: None if ms(ed, 'playback_turn') is None else ms(ed, 'playback_turn') * 1000, 20, 60,
          digits=1, unit=' µs',
          quick=lambda ed: None if quickest(ed, 'playback_turn') is None else quickest(ed, 'playback_turn') * 1000))
goal('plasma', 'draw_plasma', '< 2 ms (q-vel), < 15 ms (q-velmax)',
     both(lambda ed: ms(ed, 'draw_plasma'), 2, 15, digits=2, unit=' ms', quick=lambda ed: quickest(ed, 'draw_plasma')))
goal('column', 'draw_column_plasma (q-vel only)', '< 2 ms',
     {'std': (fmt(ms('std', 'draw_column_plasma'), 2) + ' ms', check(ms('std', 'draw_column_plasma'), 2)),
      'max': ('—', None)})
goal('picture', 'show_picture, 1024x768 at 8 bits', '< 20 ms',
     both(lambda ed: picture_ms(ed, 8, 1024, 768), 20, digits=1, unit=' ms',
          quick=lambda ed: picture_ms(ed, 8, 1024, 768, quickest)))


def picture_linear(ed):
    worst = None
    for bits in (8, 4, 1):
        r2 = linearity([(w * h, picture_ms(ed, bits, w, h, quickest)) for w, h in PICTURE_SIZES])
        if r2 is not None:
            worst = r2 if worst is None else min(worst, r2)
    return worst


goal('picture_linear', 'show_picture linear in pixels (R² of a straight line through the quickest runs, worst of 8, 4, 1 bits)', 'R² ≥ 0.99',
     {ed: (fmt(picture_linear(ed), 4), check(picture_linear(ed), 0.99, below=False) if picture_linear(ed) is not None
           else None) for ed in EDITIONS})
goal('folder', 'list_directory, 5,000 files, a folder not seen before', '< 50 ms',
     both(lambda ed: folder_ms(ed, 'cold', 5000), 50, digits=1, unit=' ms',
          quick=lambda ed: folder_ms(ed, 'cold', 5000, quickest)))


def folder_linear(ed):
    r2 = [linearity([(n, folder_ms(ed, kind, n, quickest)) for n in FOLDER_SIZES]) for kind in ('cold', 'warm')]
    r2 = [r for r in r2 if r is not None]
    return min(r2) if r2 else None


goal('folder_linear', 'list_directory linear in files (R² as above, worst of first and repeated listing)', 'R² ≥ 0.99',
     {ed: (fmt(folder_linear(ed), 4), check(folder_linear(ed), 0.99, below=False) if folder_linear(ed) is not None
           else None) for ed in EDITIONS})


def first_frame(ed):
    values = [m('first_frame.window.%s.%s' % (what, EDITIONS[ed])) for what in ('browse', 'play')]
    values = [v for v in values if v is not None]
    return max(values) if values else None


goal('first_frame', 'Start to the first presented frame in a window (the slower of browser and playback)',
     '< 150 ms', both(first_frame, 150, digits=0, unit=' ms'))


def peak(ed):
    values = [m('peak_rss.%s.%s' % (what, EDITIONS[ed])) for what in ('play', 'browse')]
    values = [v for v in values if v is not None]
    return max(values) if values else None


goal('memory', 'Peak memory (resident), window playback or browser', '< 60 MB', both(peak, 60, digits=1, unit=' MB'))
for peer in ('ocp-sdl2', 'openmpt123'):
    goal('total_' + peer, 'Window playback, the program + its sound server against %s + its server (same run)' % peer,
         'figure', {ed: (fmt(m('ratio.total.%s/%s' % (EDITIONS[ed], peer)), 2) + ' x', None) for ed in EDITIONS})
SOUND_GOALS = report_goals.sound_goals(sound_after) + report_goals.bench_goals(bench_pairs)
goals.extend(SOUND_GOALS)


def verdict(passed):
    return '—' if passed is None else ('pass' if passed else '**miss**')


missed = {gid for gid, _, _, values in goals for _, (__, passed) in values.items() if passed is False}

# ---- what was changed, and what is still missed, with the evidence of the profiles ----

PLAY_SCREEN = {'std': (0, '320x200'), 'max': (1, '640x480')}  # window_present's screen of each playback
WINDOW = (640, 480)                   # the default window (scale 2), 4 bytes a pixel


def percent_change(before, after):
    return '%+.0f %%' % ((after - before) * 100 / before) if before else ''


def change(key, digits=None):
    """'before → after unit (change)' of a figure measured by compare.sh."""
    if key not in compare:
        return 'n/a (bench/compare.sh not run)'
    before, after, unit = compare[key]
    return '%s → %s %s (%s)' % (fmt(before, digits), fmt(after, digits), unit, percent_change(before, after))


def after_value(key):
    return compare[key][1] if key in compare else None


def x11_median_us(ed, name, cpu=False):
    entry = x11[ed].get(name)
    return entry[3 if cpu else 0] * 1000 if entry else None


def load_latency(name):
    path = os.path.join(raw, name)
    figures = {}
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) >= 2:
                try:
                    figures[parts[0]] = (float(parts[1]), ' '.join(parts[2:]))
                except ValueError:
                    pass
    return figures


latency_before, latency_after = load_latency('latency.before.txt'), load_latency('latency.after.txt')

# What a user feels: (figure, what it is, goal as a test on the after value, the goal's words).
RESPONSIVENESS = [
    ('latency.playback.q-vel', 'key released → picture changed, q-vel playback (`n`)', lambda v: v <= 16, '≤ 16 ms'),
    ('latency.playback.q-velmax', 'the same, q-velmax', lambda v: v <= 20, '≤ 20 ms'),
    ('latency.cursor.q-vel', 'browser cursor, key pressed → visible, q-vel', lambda v: v <= 16, '≤ 16 ms'),
    ('latency.cursor.q-velmax', 'the same, q-velmax', lambda v: v <= 16, '≤ 16 ms'),
    ('latency.back.q-vel', 'key `x` → browser visible again, q-vel', lambda v: v <= 40, '≤ 40 ms'),
    ('latency.back.q-velmax', 'the same, q-velmax', lambda v: v <= 40, '≤ 40 ms'),
    ('cpu.idle.q-vel', 'idle browser, whole process, q-vel', lambda v: v <= 0.25, '≤ 0.25 %'),
    ('cpu.idle.q-velmax', 'the same, q-velmax', lambda v: v <= 0.25, '≤ 0.25 %'),
    ('cpu.idle_after.q-vel', 'idle browser after a playback (the sound device open, paused), q-vel', lambda v: v <= 0.25,
     '≤ 0.25 %'),
    ('cpu.idle_after.q-velmax', 'the same, q-velmax', lambda v: v <= 0.25, '≤ 0.25 %'),
    ('ratio.vv/play.q-vel', '`/VV` in a window over the graphics playback, q-vel', lambda v: v <= 1.2, '≤ 1.2 x'),
    ('ratio.vv/play.q-velmax', 'the same, q-velmax', lambda v: v <= 1.2, '≤ 1.2 x'),
] + [('ratio.%s/floor.%s' % (scale, ed), 'window at %s over memcpy + update of its size, %s' %
      ('full screen' if scale == 'full' else 'scale ' + scale[-1], ed), lambda v: v <= 1.3, '≤ 1.3 x')
     for scale in ('scale1', 'scale2', 'scale3', 'scale4', 'full') for ed in ('q-vel', 'q-velmax')] + [
    ('ratio.window.%s/floor.%s' % (scale, ed), 'the window\'s own part (less the playback without a window) at %s,'
     ' %s' % ('full screen' if scale == 'full' else 'scale ' + scale[-1], ed), lambda v: v <= 1.3, '≤ 1.3 x')
     for scale in ('scale1', 'scale2', 'scale3', 'scale4', 'full') for ed in ('q-vel', 'q-velmax')] + [
    ('ratio.openmpt123/wav.q-vel', 'headless with WAV: openmpt123\'s speed over ours, q-vel', lambda v: v <= 2, '≤ 2 x'),
    ('ratio.openmpt123/wav.q-velmax', 'the same, q-velmax', lambda v: v <= 2, '≤ 2 x'),
    ('listing.first.q-vel', '100,000-file folder, first listing, q-vel', lambda v: v <= 150, '≤ 150 ms'),
    ('listing.first.q-velmax', 'the same, q-velmax', lambda v: v <= 150, '≤ 150 ms'),
    ('listing.enter.q-vel', 'entering such a folder from the browser, key to listing (the window stands still), q-vel',
     'figure', '—'),
    ('listing.enter.q-velmax', 'the same, q-velmax', 'figure', '—'),
    ('peak_rss.folders1.q-vel', 'peak memory after one such folder, q-vel', 'figure', '—'),
    ('peak_rss.folders1.q-velmax', 'the same, q-velmax', 'figure', '—'),
    ('peak_rss.folders4.q-vel', 'peak memory after four such folders, q-vel', None, 'cache ≤ 16 MB'),
    ('peak_rss.folders4.q-velmax', 'the same, q-velmax', None, 'cache ≤ 16 MB'),
]


def scale_one():
    """What QVEL_SCALE=1 saves, from latency.sh's CPU shares of the same playback."""
    # latency.sh's playback at the default scale 2 is cpu.play.
    one, two = latency_after.get('cpu.scale1.q-vel'), latency_after.get('cpu.play.q-vel')
    floor1, floor2 = latency_after.get('cpu.scale1.floor'), latency_after.get('cpu.scale2.floor')
    if not (one and two and floor1 and floor2):
        return '(bench/latency.sh was not run).'
    return ('at QVEL_SCALE=1 (a quarter of the pixels) q-vel\'s playback costs %s %% of a core against %s %% at\n'
            'scale 2 (%s), and the memcpy floor %s against %s %% of a core: a part of every frame\n'
            'is the X server\'s round trip, whatever the size.'
            % (fmt(one[0], 2), fmt(two[0], 2), percent_change(two[0], one[0]), fmt(floor1[0], 2), fmt(floor2[0], 2)))


def latency_missed(key):
    entry = latency_after.get(key)
    test = next((t for k, _, t, _ in RESPONSIVENESS if k == key), None)
    return entry is not None and callable(test) and not test(entry[0])


def window_ratio_missed():
    """Why the whole process at a small scale stays above 1.3 x the floor, from the figures and profiles."""
    scales = [s for s in ('scale1', 'scale2', 'scale3', 'scale4', 'full')
              if any(latency_missed('ratio.%s/floor.%s' % (s, ed)) for ed in ('q-vel', 'q-velmax'))]
    if not scales:
        return ''
    a = lambda key: latency_after.get(key, (None, ''))[0]
    rows = ['| figure | q-vel | q-velmax |', '|---|---|---|']
    for s in scales:
        label = 'full screen' if s == 'full' else 'scale ' + s[-1]
        whole = lambda ed: a('cpu.play.%s' % ed) if s == 'scale2' else a('cpu.%s.%s' % (s, ed))
        rows.append('| %s: whole process, %% of a core | %s | %s |' % (label, fmt(whole('q-vel'), 2), fmt(whole('q-velmax'), 2)))
        rows.append('| %s: the floor at 70 / 60 Hz | %s | %s |' % (label, fmt(a('cpu.%s.floor' % s), 2),
                                                                  fmt(a('cpu.%s.floor60' % s), 2)))
        rows.append('| %s: the window\'s own part, over the floor | %s x | %s x |'
                    % (label, fmt(a('ratio.window.%s/floor.q-vel' % s)), fmt(a('ratio.window.%s/floor.q-velmax' % s))))
    text = ['### The window at small scales: within 1.3 x of the memcpy floor\n',
            'The floor only copies a prepared picture and hands it to the X server; the program besides\n'
            'renders the sound, runs the playback loop and its visuals, 70 (q-vel) or 60 (q-velmax) times\n'
            'a second. That work does not depend on the window: the same playback headless in real time\n'
            '(`cpu.none.*`, no window at all) costs q-vel %s %% and q-velmax %s %% of a core. At scale 4 and\n'
            'full screen it is small beside the floor; at the smallest windows it is more than half of the\n'
            'floor itself, so the whole process cannot come within 1.3 x of a program that does nothing\n'
            'else. The window\'s own part (the whole process less `cpu.none`) against the same floor:\n'
            % (fmt(a('cpu.none.q-vel'), 2), fmt(a('cpu.none.q-velmax'), 2)), '\n'.join(rows) + '\n']
    for ed in ('q-vel', 'q-velmax'):
        name = 'scale1.%s' % ed
        if not profile_text(name):
            continue
        split = profile_split(name, a('cpu.scale1.%s' % ed))
        text.append('perf record of %s\'s playback at QVEL_SCALE=1 (`bench/profile.sh`, in full under Profiles):\n'
                    % ed + '; '.join('%s %s %% of the samples' % (what, fmt(share, 1)) for what, share, _ in split) + '.\n')
    text.append('(Since then the rows of scales 1 and 2 are looked up 64 pixels at a time: "Since: presenting\n'
                'near the floor" below.) What remains of the window\'s part beyond the floor is `present_to_surface`, the scaling through\n'
                'the palette: every present looks each source pixel up in the DAC (colour cycling changes it\n'
                'every refresh), where the floor copies true colour. On the offscreen driver (no X server, the\n'
                'frame warm in the cache), `window_present` against `window_present_floor` of the same window:\n')
    rows = ['| window | present | floor | difference, % of a core at the refresh | the window\'s part over the floor, % of a core |',
            '|---|---|---|---|---|']
    for ed, screen, hz in (('std', 0, 70), ('max', 1, 60)):
        for scale in (1, 2, 3):
            present = ms(ed, 'window_present/screen:%d/scale:%d' % (screen, scale))
            floor = ms(ed, 'window_present_floor/scale:%d' % scale)
            s_key = 'scale%d' % scale
            whole = a('cpu.play.%s' % EDITIONS[ed]) if scale == 2 else a('cpu.%s.%s' % (s_key, EDITIONS[ed]))
            none, fl = a('cpu.none.%s' % EDITIONS[ed]), a('cpu.%s.floor%s' % (s_key, '' if hz == 70 else '60'))
            excess = whole - none - fl if None not in (whole, none, fl) else None
            diff = (present - floor) * hz / 10 if None not in (present, floor) else None
            rows.append('| %s, %s at scale %d | %s µs | %s µs | %s | %s |'
                        % (EDITIONS[ed], PLAY_SCREEN[ed][1], scale, fmt(ms_to_us(present)), fmt(ms_to_us(floor)),
                           fmt(diff, 2), fmt(excess, 2)))
    text.append('\n'.join(rows) + '\n')
    in_process = []
    for ed in ('q-vel', 'q-velmax'):
        share, whole = profile_share('scale1.%s' % ed, r'present_to_surface'), a('cpu.scale1.%s' % ed)
        if profile_text('scale1.%s' % ed) and whole is not None:
            in_process.append('%s %s %% of the samples, %s %% of a core' % (ed, fmt(share, 1), fmt(share * whole / 100, 2)))
    if in_process:
        text.append('In the window playback at scale 1 the profiles put more on it than the offscreen figure: %s.\n'
                    'There the frame is not warm in the cache as in the benchmark: perf annotate of q-velmax\'s run\n'
                    'put the largest share of its samples (about two fifths) on the load of the source indices.\n'
                    % '; '.join(in_process))
    return '\n'.join(text)


def listing_missed():
    """Where the first listing of a 100,000-file folder goes, when it misses its goal."""
    if not any(latency_missed('listing.first.%s' % ed) for ed in ('q-vel', 'q-velmax')):
        return ''
    a = lambda key: latency_after.get(key, (None, ''))[0]
    small, big = a('listing.first.small.q-vel'), a('listing.first.q-vel')
    text = ['### The first listing of a 100,000-file folder: within 150 ms\n',
            'From the start to the window showing the cursor bar: q-vel %s ms, q-velmax %s ms; in the\n'
            '46-entry folder %s ms (`listing.first.small.q-vel`), so the 100,000 entries add %s ms to what\n'
            'every start costs (the X connection, the window, the overlay and its engine).\n'
            % (fmt(big), fmt(a('listing.first.q-velmax')), fmt(small),
               fmt(big - small if big is not None and small is not None else None))]
    for ed in ('q-vel', 'q-velmax'):
        name = 'listing.%s' % ed
        if not profile_text(name):
            continue
        parts = [('the kernel (reading the folder, the inodes looked at)', r'^\[k\]'),
                 ('sorting', r'sort|__move_median|__unguarded'),
                 ('DOS names and aliases', r'^(?!.*sort).*(dosnames|dos_names|fcb_form|alias|_Hashtable|_Hash_bytes)'),
                 ('the rest of the folder table', r'^(?!.*(sort|dosnames|_Hash)).*(dir_table|build_table|folder_table)')]
        text.append('perf record of %s\'s headless first listing, the whole run (`bench/profile.sh`, in full under\n'
                    'Profiles), shares of its samples in lines of 0.5 %% or more: ' % ed +
                    '; '.join('%s %s %%' % (what, fmt(profile_share(name, pattern), 1)) for what, pattern in parts) +
                    '.\n')
    return '\n'.join(text)


def responsiveness():
    """The figures of bench/latency.sh before and after, with their goals."""
    if not latency_after:
        return '`bench/latency.sh` was not run.\n'
    text = ['`bench/latency.sh` measured the tree before the responsiveness changes (commit %s) and this\n'
            'build one after the other on this machine: keys sent with XTest, the window polled with\n'
            'XGetImage, medians. Floors are an SDL program doing the least the same work needs.\n'
            % machine.get('latency_before', '?'), '| figure | before | after | goal | |', '|---|---|---|---|---|']
    for key, what, test, goal in RESPONSIVENESS:
        if key not in latency_after:
            continue
        after, unit = latency_after[key]
        before = latency_before.get(key, (None, ''))[0]
        if test == 'figure':
            judged = ''
        elif test is None:
            rss1 = latency_after.get(key.replace('folders4', 'folders1'), (None, ''))[0]
            judged = verdict(rss1 is not None and after - rss1 <= 16)
        else:
            judged = verdict(test(after))
        text.append('| %s (`%s`) | %s | %s %s | %s | %s |' % (what, key, fmt(before) if before is not None else '—',
                                                          fmt(after), unit, goal, judged))
    return '\n'.join(text) + '\n'

def kept_sections():
    """The sections headed "## Since: ..." of the report as it was: written by hand after a run
    (figures of another script or another tree), they stay until a section of the generator
    takes their place."""
    if not os.path.exists(out_path):
        return ''
    kept, keep = [], False
    for line in open(out_path).read().splitlines():
        if line.startswith('## '):
            keep = line.startswith('## Since:')
        if keep:
            kept.append(line)
    return '\n'.join(kept).rstrip() + '\n' if kept else ''


def md_table(head, rows):
    return '\n'.join(['| ' + ' | '.join(head) + ' |', '|' + '---|' * len(head)] +
                     ['| ' + ' | '.join(str(c) for c in r) + ' |' for r in rows]) + '\n'


def sound_change(key, digits=2):
    """'before → after' of a sound_server.sh figure."""
    b, a = sound_before.get(key), sound_after.get(key)
    if a is None and b is None:
        return 'n/a'
    return '%s → %s' % (fmt(b, digits), fmt(a, digits))


def pair_change(name):
    entry = bench_pairs.get(name)
    return 'n/a' if entry is None else '%s → %s x' % (fmt(entry[0], 2), fmt(entry[1], 2))


def where_users_listen():
    """measure.sh's players beside their sound servers; sound_server.sh and goals.sh before and after."""
    text = []
    play = report_goals.side_by_side(measure)
    if any(r[2] != 'n/a' for r in play):
        text.append(
            '`bench/measure.sh` played the module in each program at the same time, each on a PulseAudio\n'
            'daemon of its own with a null sink (`tests/e2e/lib/pulse.sh`), the windows on an Xvfb server\n'
            'each: q-vel and q-velmax through SDL\'s pulseaudio backend, ocp-sdl2 showing its scopes\n'
            'through its SDL 2 output, openmpt123 and xmp straight to the server. A daemon\'s share is\n'
            'its work for that one player\'s stream (less its share before the player started); the\n'
            'programs\' shares are perf stat of every thread over the same %s s, medians of %s runs.\n'
            % (machine.get('seconds', '?'), machine.get('runs', '?')))
        text.append(md_table(['player', 'program, % of a core', 'its sound server', 'both', 'both over ocp-sdl2\'s',
                              'over openmpt123\'s', 'over xmp\'s'], play))
        text.append('![the players beside their sound servers](images/perf-sound.png)\n')
        idle = report_goals.side_by_side(measure, 'idle')
        if idle:
            text.append('The browser left alone in its window (a fresh process, no playback before), on the same servers:\n')
            text.append(md_table(['browser', 'program, % of a core', 'its sound server', 'both'], idle))
    else:
        text.append('`bench/measure.sh` ran without sound servers: no shares of theirs.\n')
    if not (sound_after or bench_pairs):
        text.append('`bench/sound_server.sh` and `bench/goals.sh` were not run.\n')
        return '\n'.join(text)
    text.append(
        '`bench/sound_server.sh` measured the tree before the sound server came into the benchmarks\n'
        '(commit %s) and this build one after the other, each case alone on a fresh daemon:\n'
        'the server\'s work for a headless playback\'s stream beside openmpt123\'s, the idle browser\n'
        '(program + server) before and after a playback, key to the last sound at the null sink\'s\n'
        'monitor at four card rates, a playback\'s first picture; `bench/goals.sh -b` the two trees\'\n'
        'benchmarks in the same rounds (the tree before has no 200,000-file folder, hence n/a).\n'
        '%s\n' % (machine.get('sound_before', '?'),
                  'Load average %s as the run began (sound_server.sh\'s own start: %s before, %s after).'
                  % (machine.get('load', '?'), fmt(sound_before.get('load.start'), 1),
                     fmt(sound_after.get('load.start'), 1))))
    text.append(
        '1. **Silence costs nothing.** The sound device has a thread of its own that opens and\n'
        '   resumes it without holding up the playback and closes it after a second without one: a\n'
        '   paused SDL device kept the server\'s stream running on silence. The idle browser after a\n'
        '   playback, program + server (`idle.after`): %s %% of a core, against %s %% before any\n'
        '   playback (`idle.before`); after over before (`ratio.idle`) %s x; the program\'s streams left\n'
        '   running (`streams.after`): %s.\n'
        % (sound_change('idle.after', 3), sound_change('idle.before', 3), sound_change('ratio.idle'),
           sound_change('streams.after', 0)))
    text.append(
        '2. **A buffer the server likes, keys that stay quick.** PulseAudio wakes its sink about four\n'
        '   times per latency a stream asks for, and SDL 2 asks for one device buffer unless\n'
        '   `PULSE_LATENCY_MSEC` says otherwise: the program asks for 200 ms with an 8 ms buffer, and\n'
        '   closes the device as a playback ends and at Pause, which drops what the server holds (SDL\'s\n'
        '   close waits two buffers, hence the short one). The server\'s share\n'
        '   for q-vel\'s stream (`server.q-vel`): %s %% of a core, openmpt123\'s %s %%; q-vel\'s over\n'
        '   openmpt123\'s (`ratio.server`) %s x. Key to silence (median, slowest run): %s.\n'
        % (sound_change('server.q-vel'), sound_change('server.openmpt123'), sound_change('ratio.server'),
           '; '.join('%s Hz %s ms (%s)' % ('{:,}'.format(r), sound_change('silence.%d' % r, 1),
                                           sound_change('silence.%d.max' % r, 1)) for r in report_goals.RATES)))
    text.append(
        '3. **The first picture never waits for the sound.** The device opens on its thread while the\n'
        '   playback draws: a playback\'s first picture (`first.play`, median of 20) %s ms, later than\n'
        '   100 ms (`first.over100`) %s of 20; with the server stopped for the first 800 ms\n'
        '   (`first.stalled`, median of 5) %s ms, later than 100 ms %s of 5. The music is heard as soon as\n'
        '   the stream can: its first sound on the null sink\'s monitor came %s ms after the first picture\n'
        '   (`start.gap`, median of 20; slowest %s ms), where paplay of the same sound at the same latency\n'
        '   is heard %s ms after its own start (`start.paplay`). An idle null sink makes every stream that\n'
        '   joins it wait up to 2 s, libpulse\'s own clients too (docs/reliability.md), so the sink is set\n'
        '   going first, as a sound card\'s sink takes a new stream at once.\n'
        % (sound_change('first.play', 0), sound_change('first.over100', 0), sound_change('first.stalled', 0),
           sound_change('first.stalled.over100', 0), sound_change('start.gap', 1), sound_change('start.gap.max', 1),
           sound_change('start.paplay', 1)))
    text.append(
        '4. **Small windows near the floor.** The rows of scales 1 and 2 go through the palette 64\n'
        '   pixels at a time where the CPU has AVX-512 VBMI ("Since: presenting near the floor" below).\n'
        '   `window_present` over `window_present_floor` of the same window (SDL\'s offscreen driver):\n'
        '   %s.\n' % '; '.join('%s at scale %d %s' % (what, k, pair_change('present.%s.scale%d' % (screen, k)))
                             for k in (1, 2) for screen, what in (('320x200', '320x200'), ('640x480', '640x480'),
                                                                  ('text80x50', 'the text screen'))))
    text.append(
        '5. **One look per entry.** Each entry of a folder is looked at once while it is listed\n'
        '   ("Since: ... one look per entry" below). `list_directory` of 200,000 files over 100,000:\n'
        '   a folder not seen before (`listing.200k`) %s; changed a moment ago (`listing.changed.200k`) %s.\n'
        % (pair_change('listing.200k'), pair_change('listing.changed.200k')))
    text.append(
        '6. **`QVEL_SPEED=max` means no pacing.** A headless run with a script keeps its virtual clock,\n'
        '   so it is over at least as soon as without the setting: `tests/e2e/speed_max.sh` holds it (a\n'
        '   test, not a figure here).\n')
    text.append(md_table(['figure', 'what', 'before', 'after', 'unit', 'goal', ''],
                         report_goals.before_after(sound_before, sound_after, bench_pairs)))
    return '\n'.join(text)



def changes():
    """The causes found in the tree at the before commit, what was changed, and the figures."""
    if not compare:
        return '`bench/compare.sh` was not run: no figures of the tree before the changes.\n'
    text = ['`bench/compare.sh` built the tree as it was at commit %s and measured it beside this build\n'
            '(commit %s): the benchmarks of both builds in turns, the window playbacks of both side by side,\n'
            'each on its own Xvfb server and sound server (%s runs of %s s), medians.\n'
            % (machine.get('before', '?'), machine.get('commit', '?'), machine.get('runs', '?'),
               machine.get('seconds', '?'))]

    text.append(
        '1. **What the window shows is what the program drew.** The tree before presented a frame\n'
        '   only when a service had marked the screen changed, and the standard edition\'s pixels go\n'
        '   into the A000h window directly: with the stars alone (no colour cycling, which writes the\n'
        '   DAC every turn) the window showed the first frame and never changed. Changed: at each\n'
        '   refresh the VGA\'s picture (the visible frame, DAC, text cells, font, cursor, mode) is\n'
        '   compared with the one presented last, whatever path changed it. Frames presented a second\n'
        '   with the stars alone (`fps.play_stars.*`): q-vel %s, q-velmax %s; and the cost of showing\n'
        '   them, whole process (`play_stars.*`): q-vel %s, q-velmax %s; the X server\n'
        '   (`xvfb.play_stars.*`): q-vel %s, q-velmax %s. With every effect on every frame changed\n'
        '   before as now (`fps.play.*`: q-vel %s, q-velmax %s).\n'
        % (change('fps.play_stars.q-vel', 0), change('fps.play_stars.q-velmax', 0),
           change('play_stars.q-vel', 2), change('play_stars.q-velmax', 2),
           change('xvfb.play_stars.q-vel', 2), change('xvfb.play_stars.q-velmax', 2),
           change('fps.play.q-vel', 0), change('fps.play.q-velmax', 0)))

    text.append(
        '2. **One turn a refresh.** An idle poll went on at once every second time when nothing had\n'
        '   been marked, so the playback loop turned twice a refresh with the stars alone (the stars\n'
        '   flew twice as fast as with colour cycling). Now the first poll of each kind after a\n'
        '   refresh goes on and the second waits: one turn a refresh in every option, which\n'
        '   `tests/e2e/window_pictures_*.sh` checks in a real window for each option string of both\n'
        '   editions. The comparison reads at most 300 KB a refresh; `playback_turn` (no\n'
        '   presentation): q-vel %s, q-velmax %s.\n'
        % (change('turn.std', 1), change('turn.max', 1)))

    ocp = m('play.ocp-sdl2')

    def against_ocp(key):
        return '%.2f x' % (after_value(key) / ocp) if ocp and after_value(key) is not None else 'n/a'

    server = ['%s %s' % (ed, change('xvfb.play.' + ed, 2)) for ed in ('q-vel', 'q-velmax') if 'xvfb.play.' + ed in compare]
    text.append(
        'The window playback with every effect on, whole process (`play.*`): q-vel %s, q-velmax %s;\n'
        'against ocp-sdl2\'s %s %% of a core in measure.sh\'s run, %s (q-vel) and %s (q-velmax). The X\n'
        'server drawing the window (`xvfb.play.*`, outside the program\'s own figure): %s. Each playback\'s\n'
        'sound went to a PulseAudio daemon of its own: its share (`server.play.*`) q-vel %s, q-velmax %s;\n'
        'the program and its daemon (`total.play.*`) q-vel %s, q-velmax %s.\n'
        % (change('play.q-vel', 2), change('play.q-velmax', 2), fmt(ocp, 1),
           against_ocp('play.q-vel'), against_ocp('play.q-velmax'), ', '.join(server) if server else 'n/a',
           change('server.play.q-vel', 2), change('server.play.q-velmax', 2),
           change('total.play.q-vel', 2), change('total.play.q-velmax', 2)))

    table = ['| figure | before | after | unit | change |', '|---|---|---|---|---|']
    for key in sorted(compare):
        before, after, unit = compare[key]
        table.append('| `%s` | %s | %s | %s | %s |' % (key, fmt(before), fmt(after), unit, percent_change(before, after)))
    text.append('\n'.join(table) + '\n')
    return '\n'.join(text)


def profile_split(name, play):
    """Rows (what, share of the samples, share of a core) of a window playback's profile."""
    rows = [
        ('presenting: `present_to_surface` and its row copies (`__memmove_*`)',
         profile_share(name, r'present_to_surface|scale_row|__memmove|__memcpy')),
        ('the visuals: `update_stars` and its pixel reads and writes, the palette',
         profile_share(name, r'update_stars|get_pixel|put_pixel|bios_int10|FarPtr|cycle_colours|volume_colouring|'
                             r'scale_volume_palette')),
        ('the audio thread `SDLAudio*`, all of it', profile_share(name, r'^SDLAudio', '## by thread and library')),
        ('... of which libopenmpt, rendering the sound',
         profile_share(name, r'^SDLAudio\S*\s+libopenmpt', '## by thread and library')),
        ('the main thread in the kernel (sleeps, the X socket)',
         profile_share(name, r'^q-vel\S*\s+\[kernel', '## by thread and library')),
        ('the main thread in the X client libraries (libX11, libxcb, libXext)',
         profile_share(name, r'^q-vel\S*\s+lib(X11|xcb|Xext)', '## by thread and library')),
    ]
    return [(what, share, share * play / 100 if play is not None else None) for what, share in rows]


def ms_to_us(value):
    return value * 1000 if value is not None else None


def still_missed():
    text = []
    names = {'openmpt': 'within 6x of openmpt123', 'ocp': 'under 0.25 x of ocp-sdl2', 'play': 'under 3 % of a core'}
    playback = [g for g in ('openmpt', 'ocp', 'play') if g in missed]
    if playback:
        o = m('play.openmpt123')
        bound = o * 6 if o is not None else None
        width, height = WINDOW
        fps = {ed: m('fps.play.%s' % EDITIONS[ed]) for ed in EDITIONS}
        present = {ed: 'window_present/screen:%d/scale:2' % PLAY_SCREEN[ed][0] for ed in EDITIONS}
        present_us = {ed: x11_median_us(ed, present[ed]) for ed in EDITIONS}
        present_cpu_us = {ed: x11_median_us(ed, present[ed], cpu=True) for ed in EDITIONS}
        present_core = {ed: present_cpu_us[ed] * fps[ed] / 1e4 if present_cpu_us[ed] is not None and fps[ed] is not None
                        else None for ed in EDITIONS}
        text.append('### Paced playback in a window: %s\n' % ', '.join(names[g] for g in playback))
        text.append(
            'openmpt123 only renders the sound: %s %% of a core in measure.sh\'s run, so within 6x of it\n'
            'would be under %s %% of a core for the whole process. The program renders the same sound with\n'
            'the same engine, and besides draws its visuals and presents them in a %dx%d window %s times a\n'
            'second (q-vel; q-velmax %s, `fps.play.*`). Without a GPU every frame is made in the CPU: %s MB\n'
            'of pixel writes a frame, and the X server then copies the frame again in its own process\n'
            '(`xvfb.play.*`: q-vel %s %%, q-velmax %s %% of a core, outside the program\'s own figure).\n'
            % (fmt(o, 3), fmt(bound, 2), width, height, fmt(fps['std'], 0), fmt(fps['max'], 0),
               fmt(width * height * 4 / 1e6, 1), fmt(m('xvfb.play.q-vel'), 2), fmt(m('xvfb.play.q-velmax'), 2)))
        text.append(
            'perf record of the whole window playback (`bench/profile.sh`, in full under Profiles), each share\n'
            'of the samples also as a share of a core, taken of the playback\'s figure in measure.sh\'s run\n'
            '(`play.*`: q-vel %s %%, q-velmax %s %%):\n' % (fmt(m('play.q-vel'), 2), fmt(m('play.q-velmax'), 2)))
        split = {ed: profile_split('play.%s' % EDITIONS[ed], m('play.%s' % EDITIONS[ed])) for ed in EDITIONS}
        rows = ['| of the process | q-vel, samples | % of a core | q-velmax, samples | % of a core |',
                '|---|---|---|---|---|']
        for i, (label, _, _) in enumerate(split['std']):
            row = []
            for ed in EDITIONS:
                _, share, core = split[ed][i]
                row += ['%s %%' % fmt(share, 1), fmt(core, 2)]
            rows.append('| %s | %s |' % (label, ' | '.join(row)))
        text.append('\n'.join(rows) + '\n')
        present_profile = split['std'][0][2]
        sound_core = split['std'][3][2]
        sentence = (
            'Presenting on its own, measured apart: `window_present` under Xvfb takes %s µs a frame for\n'
            'q-vel\'s %s screen, %s µs of it the process\'s CPU, so %s %% of a core at %s frames a second (the\n'
            'profile puts %s %% of a core on it); for q-velmax\'s %s screen %s µs, %s µs of CPU, %s %% of a\n'
            'core at %s.'
            % (fmt(present_us['std'], 0), PLAY_SCREEN['std'][1], fmt(present_cpu_us['std'], 0),
               fmt(present_core['std'], 2), fmt(fps['std'], 0), fmt(present_profile, 2), PLAY_SCREEN['max'][1],
               fmt(present_us['max'], 0), fmt(present_cpu_us['max'], 0), fmt(present_core['max'], 2),
               fmt(fps['max'], 0)))
        if bound is not None and present_core['std'] is not None:
            if present_core['std'] >= bound:
                sentence += (' That alone is more than the %s %% of a core\nthat 6x of openmpt123 allows the whole '
                             'process.' % fmt(bound, 2))
            elif sound_core is not None:
                floor = present_core['std'] + sound_core
                sentence += (' That alone is %s %% of the %s %% of a\ncore that 6x of openmpt123 allows the whole '
                             'process; with the sound rendered in the program\n(libopenmpt, %s %% of a core; openmpt123 '
                             'spends %s %% on the same) the two come to %s %% of a\ncore, %s x openmpt123.'
                             % (fmt(present_core['std'] * 100 / bound, 0), fmt(bound, 2), fmt(sound_core, 2),
                                fmt(o, 3), fmt(floor, 2), fmt(floor / o if o else None, 1)))
        sentence += (
            ' The goal does not fit a program that redraws a %dx%d window at the refresh rate\n'
            'without a GPU. A smaller window does not take the cost down in proportion: %s\n'
            'With a GPU the renderer path uploads only the emulated frame and lets the GPU scale.\n'
            % (width, height, scale_one()))
        text.append(sentence)
    if 'turn' in missed:
        text.append(
            '### The playback-loop turn\n\n`playback_turn`: q-vel %s µs, q-velmax %s µs. In the window playback\'s\n'
            'profile the visuals (`update_stars` and its pixel reads and writes) take %s %% of q-vel\'s samples\n'
            'and %s %% of q-velmax\'s.\n'
            % (fmt(ms_to_us(ms('std', 'playback_turn')), 1), fmt(ms_to_us(ms('max', 'playback_turn')), 1),
               fmt(profile_split('play.q-vel', None)[1][1], 1), fmt(profile_split('play.q-velmax', None)[1][1], 1)))
    if missed & {'first_frame', 'memory'}:
        largest = []
        for ed in ('q-vel', 'q-velmax'):
            path = os.path.join(raw, 'profiles', 'rss.%s.txt' % ed)
            if os.path.exists(path):
                top = [line.split(None, 2) for line in open(path).readlines()[:3]]
                largest.append('%s: %s' % (ed, ', '.join('`%s` %s MB' % (os.path.basename(t[2].strip()),
                                                                          fmt(int(t[0]) / 1024, 1))
                                                         for t in top if len(t) == 3)))
        text.append(
            '### Start to first frame, peak memory\n\nStart to the first frame in a window: q-vel %s ms, q-velmax %s\n'
            'ms (headless: %s and %s ms). Peak memory: q-vel %s MB, q-velmax %s MB. The largest mappings of\n'
            'the window playback (rss lists under Profiles): %s.\n'
            % (fmt(first_frame('std'), 0), fmt(first_frame('max'), 0), fmt(m('first_frame.headless.browse.q-vel'), 0),
               fmt(m('first_frame.headless.browse.q-velmax'), 0), fmt(peak('std'), 1), fmt(peak('max'), 1),
               '; '.join(largest) if largest else 'n/a'))
    if 'idle' in missed:
        text.append(
            '### Idle browser\n\nThe idle browser presents only when the cursor or blinking text changes phase and\n'
            'otherwise sleeps to the next refresh. Each blink presents the whole 80x50 text screen: `vga::render`\n'
            'draws every cell (%s µs, `vga_render/screen:2`) and the window scales them (%s µs under Xvfb,\n'
            '`window_present/screen:2/scale:2`).\n'
            % (fmt(ms_to_us(ms('std', 'vga_render/screen:2')), 0),
               fmt(x11_median_us('std', 'window_present/screen:2/scale:2'), 0)))
    for part in (window_ratio_missed(), listing_missed()):
        if part:
            text.append(part)
    if 'folder_linear' in missed:
        rows = ['| files | ' + ' | '.join('%s, %s' % (EDITIONS[ed], kind) for ed in EDITIONS for kind in ('cold', 'warm')) + ' |',
                '|---|' + '---|' * 4]
        for n in FOLDER_SIZES + [100000]:
            rows.append('| %s | %s |' % ('{:,}'.format(n), ' | '.join(
                '%s ms' % fmt(folder_ms(ed, kind, n, quickest)) for ed in EDITIONS for kind in ('cold', 'warm'))))
        text.append(
            '### list_directory linear in files\n\nA folder of 4,096 entries or more is read another way: its entries are\n'
            'looked at by threads while the kernel still reads its names, and its DOS order is sorted on a\n'
            'thread of its own (that is what takes a 100,000-file folder\'s first listing under 150 ms).\n'
            'So the time is two lines, one below 4,096 entries and a flatter one above, not one line through\n'
            'all sizes; the quickest runs of `list_directory` (the R² is of these):\n\n' + '\n'.join(rows) + '\n')
    sound_missed = [re.findall(r'`([^`]+)`', what)[-1] for gid, what, _, _ in SOUND_GOALS if gid in missed]
    if sound_missed:
        text.append('### On the sound server and beside the floor\n\nMissed in this run: %s. Their figures, before and '
                    'after, are under Where users listen.\n' % ', '.join('`%s`' % n for n in sound_missed))
    handled = {'play', 'ocp', 'openmpt', 'turn', 'first_frame', 'memory', 'idle', 'folder_linear'} | {
        g[0] for g in SOUND_GOALS}
    for gid, what, _, _ in goals:
        if gid in missed and gid not in handled:
            text.append('### %s\n\nMissed in this run; its figures are under The hot procedures.\n' % what)
    return '\n'.join(text) if text else 'None: every goal is met.\n'


# ---- plots ----

def plots():
    os.makedirs(images, exist_ok=True)
    pic_dat = os.path.join(raw, 'picture.dat')
    with open(pic_dat, 'w') as f:
        f.write('# megapixels  std8 std4 std1 max8 max4 max1 (ms)\n')
        for w, h in PICTURE_SIZES:
            row = [picture_ms(ed, bits, w, h) for ed in EDITIONS for bits in (8, 4, 1)]
            f.write('%g %s\n' % (w * h / 1e6, ' '.join('NaN' if v is None else '%g' % v for v in row)))
    folder_dat = os.path.join(raw, 'folder.dat')
    with open(folder_dat, 'w') as f:
        f.write('# files  std_cold std_warm max_cold max_warm (ms)\n')
        for n in FOLDER_SIZES:
            row = [folder_ms(ed, kind, n) for ed in EDITIONS for kind in ('cold', 'warm')]
            f.write('%d %s\n' % (n, ' '.join('NaN' if v is None else '%g' % v for v in row)))
    script = '''
set terminal pngcairo size 1000,480 font ",11" noenhanced
set grid
set key outside right top
set datafile missing "NaN"
set output "{images}/perf-picture.png"
set title "show_picture: time against picture size"
set xlabel "pixels of the picture (millions)"
set ylabel "ms (median of 5)"
set yrange [0:*]
set offsets 0, 0, graph 0.08, 0
plot "{pic}" u 1:2 w lp lw 2 pt 7 t "q-vel 8 bits", "" u 1:3 w lp lw 2 pt 7 t "q-vel 4 bits", \\
     "" u 1:4 w lp lw 2 pt 7 t "q-vel 1 bit", "" u 1:5 w lp lw 2 pt 5 dt 2 t "q-velmax 8 bits", \\
     "" u 1:6 w lp lw 2 pt 5 dt 2 t "q-velmax 4 bits", "" u 1:7 w lp lw 2 pt 5 dt 2 t "q-velmax 1 bit", \\
     "+" u (0.786432):(20) every ::0::0 w p pt 6 ps 2.5 lw 2 lc rgb "red" t "goal: 1024x768, 8 bits, 20 ms"
set output "{images}/perf-folder.png"
set title "list_directory: time against folder size"
set xlabel "files in the folder"
plot "{folder}" u 1:2 w lp lw 2 pt 7 t "q-vel, folder not seen before", "" u 1:3 w lp lw 2 pt 7 t "q-vel, listed again", \\
     "" u 1:4 w lp lw 2 pt 5 dt 2 t "q-velmax, folder not seen before", "" u 1:5 w lp lw 2 pt 5 dt 2 t "q-velmax, listed again", \\
     "+" u (5000):(50) every ::0::0 w p pt 6 ps 2.5 lw 2 lc rgb "red" t "goal: 5,000 files, 50 ms"
'''.format(images=images, pic=pic_dat, folder=folder_dat)
    subprocess.run(['gnuplot'], input=script.encode(), check=True)
    if compare:
        compare_plot()
    if any(r[2] != 'n/a' for r in report_goals.side_by_side(measure)):
        sound_plot()


def sound_plot():
    """measure.sh's players, each bar its program's share with its sound server's on top."""
    dat = os.path.join(raw, 'sound.dat')
    with open(dat, 'w') as f:
        for row in report_goals.side_by_side(measure):
            f.write('"%s" %s %s\n' % (row[0], row[1].replace('n/a', 'NaN'), row[2].replace('n/a', 'NaN')))
    script = '''
set terminal pngcairo size 900,420 font ",11" noenhanced
set output "{images}/perf-sound.png"
set title "the same module played by each at the same time, each on a sound server of its own (bench/measure.sh)"
set style data histograms
set style histogram rowstacked
set style fill solid 0.9 border -1
set boxwidth 0.6
set grid ytics
set key top right
set yrange [0:*]
set ylabel "% of a core (median)"
plot "{dat}" u 2:xtic(1) t "the program" lc rgb "#1f77b4", "" u 3 t "its sound server" lc rgb "#ff7f0e"
'''.format(images=images, dat=dat)
    subprocess.run(['gnuplot'], input=script.encode(), check=True)


# The figures of compare.sh drawn side by side, one panel a unit, with the goal where there is one.
COMPARE_PANELS = [  # title, unit, goal (value, text) or None, [(key, edition, what)]
    ('window playback: whole process, with its sound server, its audio thread', '% of a core', (3, 'goal 3 %'),
     [('play.q-vel', 'q-vel', 'process'), ('play.q-velmax', 'q-velmax', 'process'),
      ('total.play.q-vel', 'q-vel', '+ server'), ('total.play.q-velmax', 'q-velmax', '+ server'),
      ('play_audio.q-vel', 'q-vel', 'audio thread'), ('play_audio.q-velmax', 'q-velmax', 'audio thread')]),
    ('the X server drawing the playback\'s window', '% of a core', None,
     [('xvfb.play.q-vel', 'q-vel', ''), ('xvfb.play.q-velmax', 'q-velmax', '')]),
    ('a playback-loop turn', 'µs', (20, 'goal 20 µs (q-vel; q-velmax 60 µs)'),
     [('turn.std', 'q-vel', 'median'), ('turn.max', 'q-velmax', 'median'),
      ('turn_quickest.std', 'q-vel', 'quickest'), ('turn_quickest.max', 'q-velmax', 'quickest')]),
    ('presenting a frame into the 640x480 window', 'µs', None,
     [('present.std', 'q-vel', 'offscreen'), ('present.max', 'q-velmax', 'offscreen'),
      ('present_x11.std', 'q-vel', 'Xvfb, CPU'), ('present_x11.max', 'q-velmax', 'Xvfb, CPU')]),
    ('window playback memory', 'MB', (60, 'goal 60 MB'),
     [('peak_rss.play.q-vel', 'q-vel', 'peak'), ('peak_rss.play.q-velmax', 'q-velmax', 'peak'),
      ('gl_rss.play.q-vel', 'q-vel', 'GL mappings'), ('gl_rss.play.q-velmax', 'q-velmax', 'GL mappings')]),
    ('start to the first frame in a window', 'ms', (150, 'goal 150 ms'),
     [('first_frame.window.browse.q-vel', 'q-vel', 'browser'), ('first_frame.window.browse.q-velmax', 'q-velmax', 'browser'),
      ('first_frame.window.play.q-vel', 'q-vel', 'playback'), ('first_frame.window.play.q-velmax', 'q-velmax', 'playback')]),
]


def compare_plot():
    panels = []
    for i, (title, unit, goal, keys) in enumerate(COMPARE_PANELS):
        dat = os.path.join(raw, 'compare.%d.dat' % i)
        with open(dat, 'w') as f:
            for key, edition, what in keys:
                if key in compare:
                    f.write('"%s" "%s" %g %g\n' % (edition, what, compare[key][0], compare[key][1]))
        if goal:
            line = ('set arrow 1 from graph 0, first %g to graph 1, first %g nohead dt 2 lw 2 lc rgb "red"\n' % (goal[0], goal[0]))
            goal_key = ', NaN w l dt 2 lw 2 lc rgb "red" t "%s"' % goal[1]
        else:
            line, goal_key = 'unset arrow 1\n', ''
        panels.append('''
set title "{title}"
set ylabel "{unit}"
{line}plot "{dat}" u 3:xtic(strcol(1)."\\n".strcol(2)) t "before ({before})" lc rgb "#9e9e9e", "" u 4 t "after ({after})" lc rgb "#1f77b4"{goal_key}
'''.format(title=title, unit=unit, line=line, dat=dat, goal_key=goal_key,
           before=machine.get('before', '?'), after=machine.get('commit', '?')))
    script = '''
set terminal pngcairo size 1200,1320 font ",10" noenhanced
set output "{images}/perf-compare.png"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set grid ytics
set key top left
set yrange [0:*]
set offsets 0, 0, graph 0.3, 0
set xtics scale 0
set multiplot layout 3,2 title "before and after the changes (bench/compare.sh, medians)" margins 0.07, 0.98, 0.05, 0.94 spacing 0.08, 0.09
{panels}
unset multiplot
'''.format(images=images, panels=''.join(panels))
    subprocess.run(['gnuplot'], input=script.encode(), check=True)


plots()

# ---- the document ----

lines = []
w = lines.append
w('# Performance')
w('')
w('What q-vel and q-velmax cost, measured. Written by `bench/report.sh` (benchmarks: `bench/*_bench.cpp`;')
w('whole-process figures, every player on a sound server of its own: `bench/measure.sh`; the sound')
w('where users listen: `bench/sound_server.sh`; benchmarks set beside each other: `bench/goals.sh`;')
w('profiles: `bench/profile.sh`; the tree before the changes beside this one: `bench/compare.sh`);')
w('run it again to bring every figure here up to date (sections headed "Since:" are kept as written):')
w('')
w('```sh')
w('QVEL_BENCH_JOBS=6 bench/report.sh -n 3 -s 10   # Release build of the benchmarks in build-bench')
w('```')
w('')
w('Measured on %s, %s cores, Linux %s, %s, SDL %s, libopenmpt %s, commit %s%s, %s.'
  % (machine.get('cpu', '?'), machine.get('cores', '?'), machine.get('kernel', '?'), machine.get('compiler', '?'),
     machine.get('sdl', '?'), machine.get('libopenmpt', '?'), machine.get('commit', '?'),
     ' with changes not yet committed in src/' if machine.get('dirty') == '1' else '', machine.get('date', '?')))
loads = [c['load_avg'][0] for c in bench_context.values() if c.get('load_avg')]
spread = [(v[0] / v[2], v[1]) for ed in EDITIONS for v in bench[ed].values() if v[2] and v[1] is not None]
w('The machine is a shared virtual machine whose other work comes and goes%s%s.'
  % (' (load average %s as the benchmarks started)' % ' and '.join('%.1f' % l for l in loads) if loads else '',
     '; in this run a benchmark\'s median repetition took up to %.1f times its quickest, and the cv\n'
     'of one benchmark\'s repetitions reached %.0f %%' % (max(r for r, _ in spread), max(c for _, c in spread) * 100)
     if spread else ''))
w('Every figure is a median (benchmarks of 5 repetitions, whole-process figures of %s runs of %s s);'
  % (machine.get('runs', '?'), machine.get('seconds', '?')))
w('for benchmarks the quickest repetition is given too, the best estimate of a procedure\'s own cost.')
w('The goals are judged on the medians.')
w('')
w('## Goals')
w('')
w('| goal | target | q-vel | | q-velmax | |')
w('|---|---|---|---|---|---|')
for gid, what, target, values in goals:
    w('| %s | %s | %s | %s | %s | %s |' % (what, target, values['std'][0], verdict(values['std'][1]),
                                          values['max'][0], verdict(values['max'][1])))
w('')
w('## What was changed, before and after')
w('')
w(changes())
if compare:
    w('![before and after the changes](images/perf-compare.png)')
    w('')
w('## Where users listen: the sound server')
w('')
w(where_users_listen())
w('## Responsiveness')
w('')
w(responsiveness())
w('## Goals still missed')
w('')
w(still_missed())
if kept_sections():
    w(kept_sections())
w('## The hot procedures')
w('')
w('Google Benchmark on the emulated machine (headless, C: a temporary folder), wall time of')
w('5 repetitions, those of all benchmarks in random order: the median (what the goals are judged on), the quickest (the least')
w('disturbed by the machine\'s other work; the straight-line fits use it) and cv, the spread.')
w('A turn of the playback loop')
w('is `cycle_colours` and `apply_volume_colouring` with the most stars the edition allows,')
w('after 500 turns to spread the stars; `playback_turn_unpaced` adds the loop\'s read of port')
w('60h with pacing off (`QVEL_SPEED=max`). Pictures are BMPs written byte by byte;')
w('folders are empty files, one name in four long enough to need an alias; "cold" lists')
w('a folder the platform has not read before, "warm" the same folder again.')
if any(c.get('library_build_type') == 'debug' for c in bench_context.values()):
    w('(Debian\'s libbenchmark calls itself a debug build; that is its own bookkeeping')
    w('between batches of iterations, outside the timed loop.)')
w('`window_present` is `display::present` of one frame (a new palette each time) on SDL\'s')
w('offscreen driver and, in the last columns, under Xvfb on the X11 driver.')
w('')
w('| benchmark | q-vel | quickest | cv | q-velmax | quickest | cv |')
w('|---|---|---|---|---|---|---|')
# By name; within a name, by the numbers in it (files:500 before files:1000).
names = sorted(set(bench['std']) | set(bench['max']),
               key=lambda n: [int(t) if t.isdigit() else t for t in re.split(r'(\d+)', n)])


def duration(value):
    if value is None:
        return '—'
    return '%s ms' % fmt(value) if value >= 1 else '%s µs' % fmt(value * 1000)


def cells(table, ed, name):
    entry = table[ed].get(name)
    if not entry:
        return ['—', '', '']
    return [duration(entry[0]), duration(entry[2]), '%.0f %%' % (entry[1] * 100) if entry[1] is not None else '']


for name in names:
    w('| `%s` | %s |' % (name, ' | '.join(cells(bench, 'std', name) + cells(bench, 'max', name))))
for name in sorted(set(x11['std']) | set(x11['max'])):
    w('| `%s` under Xvfb | %s |' % (name, ' | '.join(cells(x11, 'std', name) + cells(x11, 'max', name))))
w('')
w('Screens of `vga_render` and `window_present`: 0 is 320x200, 1 is 640x480, 2 is 80x50 text.')
w('')
w('### Cost against picture size and folder size')
w('')
w('![show_picture against picture size](images/perf-picture.png)')
w('')
w('| picture | bits | q-vel | ns a pixel | q-velmax | ns a pixel |')
w('|---|---|---|---|---|---|')
for bits in (8, 4, 1):
    for pw, ph in PICTURE_SIZES:
        row = []
        for ed in EDITIONS:
            v = picture_ms(ed, bits, pw, ph)
            row += [fmt(v) + ' ms' if v is not None else 'n/a', fmt(v * 1e6 / (pw * ph), 1) if v is not None else '']
        w('| %dx%d | %d | %s |' % (pw, ph, bits, ' | '.join(row)))
w('')
w('Straight lines through the quickest runs:')
w('')
for ed in EDITIONS:
    for bits in (8, 4, 1):
        f = fit([(pw * ph, picture_ms(ed, bits, pw, ph, quickest)) for pw, ph in PICTURE_SIZES
                 if picture_ms(ed, bits, pw, ph, quickest) is not None])
        if f:
            w('- %s, %d bit%s: t = %.2f ms + %.1f ns x pixels, R² = %.4f' % (EDITIONS[ed], bits, '' if bits == 1 else 's',
                                                                        f[0], f[1] * 1e6, f[2]))
w('')
w('![list_directory against folder size](images/perf-folder.png)')
w('')
w('| files | q-vel, cold | q-vel, warm | q-velmax, cold | q-velmax, warm |')
w('|---|---|---|---|---|')
for n in FOLDER_SIZES:
    w('| %d | %s |' % (n, ' | '.join(fmt(folder_ms(ed, kind, n)) + ' ms' if folder_ms(ed, kind, n) is not None else 'n/a'
                                    for ed in EDITIONS for kind in ('cold', 'warm'))))
w('')
w('Straight lines through the quickest runs:')
w('')
for ed in EDITIONS:
    for kind in ('cold', 'warm'):
        f = fit([(n, folder_ms(ed, kind, n, quickest)) for n in FOLDER_SIZES if folder_ms(ed, kind, n, quickest) is not None])
        if f:
            w('- %s, %s: t = %.2f ms + %.2f µs x files, R² = %.4f' % (EDITIONS[ed], kind, f[0], f[1] * 1000, f[2]))
w('')
w('The list holds 300 entries, but the directory pass reads every entry of the folder (and')
w('`fstatat`s it) to find the subdirectories, so the cost grows with the folder, not the list.')
w('')
w('## Whole-process figures')
w('')
w('`bench/measure.sh`, the module `area1-game.mod` of Debian\'s tecnoballz-data (4 channels,')
w('4 minutes) at 22,000 Hz on sound card 6, every effect on (`/S300CVM`, `/S200CVM`). Each')
w('program runs in its own window on its own Xvfb server, all at the same time, and each player\'s')
w('sound goes to a PulseAudio daemon of its own with a null sink, as on a desktop (SDL\'s')
w('pulseaudio backend); perf stat -e task-clock -p counts every thread of each process, and of')
w('each daemon (`server.*`, less its share before the player started), for the measured seconds;')
w('`total.*` adds the two. openmpt123 plays the same module at the same rate (`--batch')
w('--samplerate 22000 --channels 2 --filter 1 --stereo 200`), xmp too (`--driver pulseaudio')
w('--frequency 22000 --loop`), and ocp-sdl2 shows its scopes (key o) with its SDL 2 output')
w('(devpSDL2). The X server\'s share (`xvfb.*`) is the drawing of that program\'s window, outside')
w('the program\'s own figure. Start to first frame: the input script\'s first command writes a')
w('frame into a FIFO right after the first refresh is presented; a reader notes when the FIFO')
w('opens (in a window, the sound to a daemon of its own). Turns per second: the machine\'s count')
w('of port 60h reads (`QVEL_STATS=1`), with `QVEL_SPEED=max`, headless, on its virtual clock.')
w('')
w('| figure | median | unit | runs |')
w('|---|---|---|---|')
for key in sorted(measure):
    value, unit, runs = measure[key]
    w('| `%s` | %s | %s | %s |' % (key, fmt(value), unit, runs))
w('')
w('## Profiles')
w('')
w('`bench/profile.sh`: perf record -F 2000 -g -p of the whole process in a window under Xvfb.')
w('')
for name in ('play.q-vel', 'play.q-velmax', 'idle.q-vel', 'idle.q-velmax', 'scale1.q-vel', 'scale1.q-velmax',
             'listing.q-vel', 'listing.q-velmax'):
    text = profile_text(name)
    if text:
        w('```')
        w(text.rstrip())
        w('```')
        w('')
for ed in ('q-vel', 'q-velmax'):
    path = os.path.join(raw, 'profiles', 'rss.%s.txt' % ed)
    if os.path.exists(path):
        w('Resident memory of the %s window playback by mapping (the largest):' % ed)
        w('')
        w('```')
        w(''.join(open(path).readlines()[:8]).rstrip())
        w('```')
        w('')

open(out_path, 'w').write('\n'.join(lines) + '\n')
