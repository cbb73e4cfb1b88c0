"""The report's goals of the sound server and of goals.sh, and the whole-process figures
side by side: read from the result lines of bench/sound_server.sh, bench/goals.sh and
bench/measure.sh, rendered as rows for docs/performance.md (performance_report.py).

Each goal is (id, what, target, {'std': (text, passed), 'max': (text, passed)}), passed
True, False or None (no figure, or a figure without a goal).
"""
import math
import re

RATES = (4000, 11000, 22000, 44100)
PLAYERS = ('q-vel', 'q-velmax', 'ocp-sdl2', 'openmpt123', 'xmp')
PEERS = ('ocp-sdl2', 'openmpt123', 'xmp')
NONE = ('—', None)


def number(text):
    """A figure as written, or None for 'miss', 'nan' and the like."""
    try:
        value = float(text)
    except (TypeError, ValueError):
        return None
    return None if math.isnan(value) else value


def read_figures(lines):
    """sound_server.sh's 'name value unit' lines -> {name: value or None}."""
    figures = {}
    for line in lines:
        parts = line.split()
        if len(parts) >= 2:
            figures[parts[0]] = number(parts[1])
    return figures


GOAL_LINE = re.compile(r'^(\S+)\s+(?:(\S+)\s+)?(\S+)\s+x \(goal <= ([0-9.]+) x\)\s+\S+\s*$')


def read_goals(lines):
    """goals.sh's 'name [before] after x (goal <= L x) verdict' lines -> {name: (before, after, L)}."""
    goals = {}
    for line in lines:
        m = GOAL_LINE.match(line)
        if m:
            goals[m.group(1)] = (number(m.group(2)), number(m.group(3)), float(m.group(4)))
    return goals


def fmt(value, digits):
    return 'n/a' if value is None else '%.*f' % (digits, value)


def at_most(value, limit):
    return None if value is None else value <= limit


def ratio_of(figures, name, over, under):
    """A ratio the script wrote, else the one of its two figures."""
    if figures.get(name) is not None:
        return figures[name]
    a, b = figures.get(over), figures.get(under)
    return a / b if a is not None and b else None


def sound_goals(sound):
    """The goals of sound_server.sh's figures (q-vel's: the script measures the one edition)."""
    rows = []
    idle = ratio_of(sound, 'ratio.idle', 'idle.after', 'idle.before')
    rows.append(('idle_after', 'Idle browser after a playback over before one, program + sound server (`ratio.idle`)',
                 '≤ 1.2 x', {'std': ('%s x (%s → %s %%)' % (fmt(idle, 2), fmt(sound.get('idle.before'), 3),
                                                          fmt(sound.get('idle.after'), 3)), at_most(idle, 1.2)),
                            'max': NONE}))
    streams = sound.get('streams.after')
    rows.append(('streams', 'The program\'s streams left running on the server after a playback (`streams.after`)', '0',
                 {'std': (fmt(streams, 0), None if streams is None else streams == 0), 'max': NONE}))
    server = ratio_of(sound, 'ratio.server', 'server.q-vel', 'server.openmpt123')
    rows.append(('server', 'Sound server\'s share for the program\'s stream over openmpt123\'s (`ratio.server`)', '≤ 2 x',
                 {'std': ('%s x (%s %% against %s %%)' % (fmt(server, 2), fmt(sound.get('server.q-vel'), 2),
                                                         fmt(sound.get('server.openmpt123'), 2)), at_most(server, 2)),
                  'max': NONE}))
    for rate in RATES:
        v, slowest = sound.get('silence.%d' % rate), sound.get('silence.%d.max' % rate)
        rows.append(('silence.%d' % rate, 'Key → silence on the sound server, card rate %s Hz (`silence.%d`)'
                     % ('{:,}'.format(rate), rate), '≤ 30 ms',
                     {'std': ('%s ms (slowest %s)' % (fmt(v, 1), fmt(slowest, 1)), at_most(v, 30)), 'max': NONE}))
    for gid, name, runs, what in (
            ('first', 'first.over100', 20, 'A playback\'s first picture within 100 ms of the start, on the sound server'),
            ('first_stalled', 'first.stalled.over100', 5,
             '... with the server answering late (stopped for the first 800 ms)')):
        late = sound.get(name)
        median = sound.get('first.play' if gid == 'first' else 'first.stalled')
        text = 'n/a' if late is None else '%d of %d (median %s ms)' % (runs - late, runs, fmt(median, 0))
        rows.append((gid, '%s (`%s`)' % (what, name), '%d of %d' % (runs, runs),
                     {'std': (text, None if late is None else late == 0), 'max': NONE}))
    gap, misses = sound.get('start.gap'), sound.get('start.misses')
    passed = None if gap is None or misses is None else gap <= 50 and misses == 0
    rows.append(('start', 'The music heard after a playback\'s first picture, on the sound server (`start.gap`, median of'
                 ' 20; `start.misses`)', '≤ 50 ms, none missed',
                 {'std': ('%s ms (slowest %s; paplay\'s own start %s ms; %s missed)'
                          % (fmt(gap, 1), fmt(sound.get('start.gap.max'), 1), fmt(sound.get('start.paplay'), 1),
                             fmt(misses, 0)), passed), 'max': NONE}))
    return rows


def bench_goals(goals):
    """The goals of goals.sh's ratios (bench_std: both editions' screens, the one listing)."""
    def cell(name):
        entry = goals.get(name)
        if entry is None:
            return NONE
        return ('%s x' % fmt(entry[1], 2), at_most(entry[1], entry[2]))

    rows = []
    for scale in (1, 2):
        rows.append(('present%d' % scale, 'Presenting at scale %d over a bare memcpy + present of the same window '
                     '(`present.*.scale%d`; the playback\'s screen, 320x200 and 640x480)' % (scale, scale), '≤ 1.3 x',
                     {'std': cell('present.320x200.scale%d' % scale), 'max': cell('present.640x480.scale%d' % scale)}))
        rows.append(('present_text%d' % scale, '... the browser\'s 80x50 text screen at scale %d (`present.text80x50.scale%d`)'
                     % (scale, scale), '≤ 1.3 x', {'std': cell('present.text80x50.scale%d' % scale), 'max': NONE}))
    rows.append(('listing200k', '`list_directory`, a folder not seen before: 200,000 files over 100,000, one name in four'
                 ' long (`listing.200k`)', '≤ 2.2 x', {'std': cell('listing.200k'), 'max': NONE}))
    rows.append(('listing_changed200k', '... a folder changed a moment ago (`listing.changed.200k`)', '≤ 2.2 x',
                 {'std': cell('listing.changed.200k'), 'max': NONE}))
    return rows


# What sound_server.sh and goals.sh measured, before and after: (figure, what, unit, goal).
SOUND_FIGURES = [
    ('idle.before', 'idle browser before any playback, program + server', '% of a core', None),
    ('idle.after', 'idle browser after a playback, program + server', '% of a core', None),
    ('idle.after.q-vel', '... of which the program', '% of a core', None),
    ('idle.after.server', '... of which the server', '% of a core', None),
    ('ratio.idle', 'after over before', 'x', 1.2),
    ('streams.after', 'the program\'s streams left running after a playback', '', 0),
    ('server.q-vel', 'the server\'s share for q-vel\'s stream (headless playback)', '% of a core', None),
    ('server.openmpt123', 'the server\'s share for openmpt123\'s stream', '% of a core', None),
    ('prog.q-vel', 'q-vel\'s own share meanwhile', '% of a core', None),
    ('prog.openmpt123', 'openmpt123\'s own share meanwhile', '% of a core', None),
    ('ratio.server', 'the server\'s share, q-vel over openmpt123', 'x', 2),
] + [('silence.%d' % r, 'key → silence at %s Hz (median)' % '{:,}'.format(r), 'ms', 30) for r in RATES] + [
    ('silence.%d.max' % r, 'the same, the slowest run', 'ms', None) for r in RATES] + [
    ('first.play', 'a playback\'s first picture, median of 20', 'ms', None),
    ('first.over100', 'of them later than 100 ms', 'runs', 0),
    ('first.stalled', 'the same with the server stopped 800 ms, median of 5', 'ms', None),
    ('first.stalled.over100', 'of them later than 100 ms', 'runs', 0),
    ('start.picture', 'start to a playback\'s first picture, the sink going (music_start.py), median of 20', 'ms', None),
    ('start.sound', 'start to its first sound on the monitor', 'ms', None),
    ('start.gap', 'first sound less first picture', 'ms', 50),
    ('start.gap.max', 'the same, the slowest run', 'ms', None),
    ('start.misses', 'runs without sound within 5 s', 'runs', 0),
    ('start.paplay', 'paplay of the same WAV at the same latency, start to sound', 'ms', None),
]


def before_after(before, after, goals):
    """Table rows (figure, what, before, after, unit, goal, verdict) of both scripts."""
    rows = []
    for key, what, unit, limit in SOUND_FIGURES:
        if key not in before and key not in after:
            continue
        a = after.get(key)
        goal = '' if limit is None else ('%g' % limit if limit == 0 else '≤ %g%s' % (limit, ' ' + unit if unit else ''))
        verdict = '' if limit is None or a is None else ('pass' if a <= limit else '**miss**')
        digits = 3 if unit.startswith('%') else 2 if unit == 'x' else 0 if unit in ('', 'runs') else 1
        rows.append(('`%s`' % key, what, fmt(before.get(key), digits), fmt(a, digits), unit, goal, verdict))
    for name in sorted(goals):
        b, a, limit = goals[name]
        rows.append(('`%s`' % name, 'goals.sh: the benchmark over its pair', fmt(b, 2), fmt(a, 2), 'x',
                     '≤ %g x' % limit, '' if a is None else ('pass' if a <= limit else '**miss**')))
    return rows


def side_by_side(measure, kind='play'):
    """Rows (player, program, server, both, both over each peer's both) of measure.sh's figures.

    measure: {key: (median, unit, runs)}; kind 'play' (the playbacks) or 'idle' (the browsers)."""
    def v(key):
        entry = measure.get(key)
        return entry[0] if entry else None

    players = PLAYERS if kind == 'play' else ('q-vel', 'q-velmax')
    own = {p: v('%s.%s' % (kind, p)) for p in players}
    rows = []
    for p in players:
        server = v('server.%s.%s' % (kind, p))
        both = v('total.%s.%s' % (kind, p))
        if both is None and own[p] is not None and server is not None:
            both = own[p] + server
        if own[p] is None and server is None:
            continue
        ratios = []
        if kind == 'play':
            for peer in PEERS:
                r = v('ratio.total.%s/%s' % (p, peer)) if p in ('q-vel', 'q-velmax') else None
                peer_both = v('total.play.%s' % peer)
                if r is None and both is not None and peer_both and p != peer:
                    r = both / peer_both
                ratios.append('—' if p == peer else '%s x' % fmt(r, 2))
        rows.append([p, fmt(own[p], 3), fmt(server, 3), fmt(both, 3)] + ratios)
    return rows
