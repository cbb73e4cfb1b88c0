#!/usr/bin/env python3
"""Writes docs/performance.md from the raw results of bench/report.sh.

    performance_report.py RAW OUT.md IMAGES

RAW holds bench_std.json, bench_max.json (Google Benchmark, medians of 5 repetitions),
x11_std.json, x11_max.json (the window's presentation under Xvfb), measure.tsv
(bench/measure.sh), profiles/ (bench/profile.sh) and machine.txt. The plots are drawn by
gnuplot into IMAGES.
"""
import json
import os
import re
import subprocess
import sys

raw, out_path, images = sys.argv[1], sys.argv[2], sys.argv[3]
EDITIONS = {'std': 'q-vel', 'max': 'q-velmax'}
UNIT_MS = {'ns': 1e-6, 'us': 1e-3, 'ms': 1.0, 's': 1e3}


def load_bench(name):
    """run name -> [median real time in ms, cv of the real time, quickest real time in ms]."""
    path = os.path.join(raw, name)
    if not os.path.exists(path):
        return {}
    data = json.load(open(path))
    result = {}
    for b in data['benchmarks']:
        if b.get('error_occurred'):
            continue
        entry = result.setdefault(b['run_name'], [None, None, None])
        scale = UNIT_MS[b.get('time_unit', 'ns')]
        aggregate = b.get('aggregate_name')
        if aggregate == 'median':
            entry[0] = b['real_time'] * scale
        elif aggregate == 'cv':
            entry[1] = b['real_time']  # a ratio, whatever the unit
        elif aggregate == 'min':
            entry[2] = b['real_time'] * scale
    return {k: v for k, v in result.items() if v[0] is not None}


bench = {ed: load_bench('bench_%s.json' % ed) for ed in EDITIONS}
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

fixes = {}  # key -> (before, after, unit)
if os.path.exists(os.path.join(raw, 'fixes.tsv')):
    for line in open(os.path.join(raw, 'fixes.tsv')):
        parts = line.rstrip('\n').split('\t')
        try:
            fixes[parts[0]] = (float(parts[1]), float(parts[2]), parts[3])
        except (ValueError, IndexError):
            pass


def tried(key, digits=None):
    """'before → after' of a figure measured by try_fixes.sh."""
    if key not in fixes:
        return 'n/a (bench/try_fixes.sh not run)'
    before, after, unit = fixes[key]
    return '%s → %s %s' % (fmt(before, digits), fmt(after, digits), unit)


machine = {}
if os.path.exists(os.path.join(raw, 'machine.txt')):
    for line in open(os.path.join(raw, 'machine.txt')):
        key, _, value = line.rstrip('\n').partition('=')
        machine[key] = value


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


goal('play', 'Paced playback in a window under Xvfb, every effect on, whole process', '< 3 % of one core',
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


def verdict(passed):
    return '—' if passed is None else ('pass' if passed else '**miss**')


missed = {gid for gid, _, _, values in goals for _, (__, passed) in values.items() if passed is False}

# ---- causes and fixes of the misses, with the evidence of the profiles ----


def causes():
    text = []
    present_std = profile_share('play.q-vel', r'present_to_surface|__memmove')
    present_max = profile_share('play.q-velmax', r'present_to_surface|__memmove')
    stars_std = profile_share('play.q-vel', r'update_stars|get_pixel|put_pixel|FarPtr')
    stars_max = profile_share('play.q-velmax', r'update_stars|bios_int10|put_pixel|get_pixel')
    audio_std = profile_share('play.q-vel', r'SDLAudio', '## by thread and library')
    audio_max = profile_share('play.q-velmax', r'SDLAudio', '## by thread and library')

    libopenmpt_std = profile_share('play.q-vel', r'libopenmpt', '## by thread and library')
    libopenmpt_core = libopenmpt_std * m('play.q-vel') / 100 if m('play.q-vel') is not None else None

    def after_ratio(key):
        if key not in fixes or m('play.ocp-sdl2') is None:
            return 'n/a'
        return '%.2f x' % (fixes[key][1] / m('play.ocp-sdl2'))

    def x11_us(ed, name):
        entry = x11[ed].get(name)
        return fmt(entry[0] * 1000, 0) if entry else 'n/a'

    if missed & {'play', 'ocp', 'openmpt', 'turn'}:
        text.append('''### Paced playback, against the other players, and the playback-loop turn

perf record of the whole window playback (`bench/profile.sh`, in full under Profiles):

| share of the process | q-vel | q-velmax |
|---|---|---|
| presenting: `present_to_surface` and its row copies (`__memmove_*`) | %s %% | %s %% |
| the stars: `update_stars` and its pixel reads and writes | %s %% | %s %% |
| the audio thread `SDLAudioP2` (libopenmpt, SDL's resampler, its sleeps) | %s %% | %s %% |

1. **Presenting.** Xvfb has no GPU, so the window surface path scales each frame in the
   CPU, at the refresh rate (`fps.play.*` below: 70 and 60 frames a second). One frame
   costs %s µs of CPU under Xvfb for 320x200 into the default 640x480 window and %s µs for
   q-velmax's 640x480 (`window_present ... under Xvfb`). perf annotate of
   `present_to_surface` puts most of its samples on the one store into the surface: the
   loop is bound by writing 1.2 MB a frame, and each repeated row is copied once more
   (`__memmove_avx_unaligned_erms`). The X server then copies the frame again in its own
   process (`xvfb.play.*`). No cheaper form of the same 640x480 picture exists on the CPU;
   the cost goes with the window's area (QVEL_SCALE=1 quarters it). With a GPU the renderer
   path uploads only the emulated frame (256 KB at 320x200) and lets the GPU scale.
   No fix proposed beyond the two below; the 3 %% goal is not reachable under Xvfb at
   scale 2 while every frame changes (colour cycling changes the palette every turn).
2. **The stars (q-vel above all).** `update_stars` compares each star's new pixel with
   all n stars, 300 x 300 = 90,000 compare-and-branch steps a turn; perf annotate puts
   the bulk of `update_stars` on that inner loop's `jne`. Fix (`bench/proposed/stars-vectorised-test.patch`,
   the same result in every case, since the search only runs when a star is there): a pass
   the compiler vectorises finds whether any star is on the pixel, and only then the
   scalar search for the last one. `playback_turn`, median of 5 runs of each build in turn:
   q-vel %s, q-velmax %s; the quickest: q-vel %s, q-velmax %s.
3. **The audio thread.** SDL's sinc resampler (scalar `mulss`/`addss` loops in libSDL2)
   converts the card's 22,000 Hz to the 48,000 Hz asked of the device. Fix
   (`bench/proposed/audio-card-rate.patch`): ask the device for the card's rate; the flags
   already let SDL give another, and the stream still converts then. SDL's dummy driver
   and PulseAudio/PipeWire take the card's rate, and the server resamples.

Tried together with the fix below on a copy of the tree (`bench/try_fixes.sh`, the two
builds side by side, each in its own window): window playback q-vel %s, q-velmax %s; failed
tests of the patched copy: %s. Against ocp-sdl2's %s %% that would be %s (q-vel) and %s
(q-velmax).

4. **Against openmpt123.** openmpt123 only renders the sound: %s %% of a core. q-vel's own
   rendering costs about as much (libopenmpt is %s %% of q-vel's samples, some %s %% of a
   core); everything else in q-vel's figure is the visuals and showing them 70 times a
   second. Within 6x of openmpt123 would be under %s %% for the whole process, less than
   presenting the frames costs on its own without a GPU (item 1). No fix proposed: the goal
   does not fit a program that redraws a window at the refresh rate.
''' % (fmt(present_std, 0), fmt(present_max, 0), fmt(stars_std, 0), fmt(stars_max, 0), fmt(audio_std, 0),
       fmt(audio_max, 0), x11_us('std', 'window_present/screen:0/scale:2'), x11_us('max', 'window_present/screen:1/scale:2'),
       tried('turn.std', 1), tried('turn.max', 1), tried('turn_quickest.std', 1), tried('turn_quickest.max', 1),
       tried('play.q-vel', 2), tried('play.q-velmax', 2),
       fmt(fixes['tests.failed'][1], 0) if 'tests.failed' in fixes else 'n/a',
       fmt(m('play.ocp-sdl2'), 1), after_ratio('play.q-vel'), after_ratio('play.q-velmax'),
       fmt(m('play.openmpt123'), 3), fmt(libopenmpt_std, 1), fmt(libopenmpt_core, 2),
       fmt(m('play.openmpt123') * 6 if m('play.openmpt123') is not None else None, 2)))
    if missed & {'first_frame', 'memory'}:
        text.append('''### Start to first frame and peak memory: the GL probe

`display::open` creates an accelerated SDL renderer to find out whether its GL is only
emulated in software, and destroys it if so. Without a GPU (Xvfb, a VM, a server) that
loads Mesa's llvmpipe, and LLVM and the DRI driver stay mapped for the rest of the run:
%s MB of the window playback's resident memory are `libLLVM-*.so` and `swrast_dri.so`
(rss list under Profiles). Loading them is also most of the time to the first frame: headless,
with no window, q-vel's browser shows its first frame after %s ms and a playback after %s ms.

Fix (`bench/proposed/display-no-gl-probe.patch`): where no GPU device exists (no
`/dev/dri`, no `/dev/nvidia0`) go to the window surface straight away, with
`SDL_HINT_FRAMEBUFFER_ACCELERATION` 0 set before the first `SDL_GetWindowSurface`. Tried
(`bench/try_fixes.sh`): peak memory of the window playback q-vel %s, q-velmax %s; start to the
browser's first frame in a window q-vel %s, q-velmax %s.
''' % (fmt(rss_of('q-vel', r'libLLVM|dri'), 0), fmt(m('first_frame.headless.browse.q-vel'), 0),
       fmt(m('first_frame.headless.play.q-vel'), 0), tried('peak_rss.play.q-vel', 1), tried('peak_rss.play.q-velmax', 1),
       tried('first_frame.window.browse.q-vel', 0), tried('first_frame.window.browse.q-velmax', 0)))
    if 'idle' in missed:
        text.append('''### Idle browser

The idle browser presents only when the cursor or blinking text changes phase (every
233 ms) and otherwise sleeps to the next refresh. Each blink presents the whole 80x50 text
screen: `vga::render` draws all 4,000 cells (%s µs, `vga_render/screen:2`) and the window
scales them (%s µs under Xvfb). Proposed: render only the cells whose character, attribute or
blink phase changed since the last frame, and copy the rest from the last picture.
''' % (fmt(ms('std', 'vga_render/screen:2') * 1000 if ms('std', 'vga_render/screen:2') else None, 0),
       x11_us('std', 'window_present/screen:2/scale:2')))
    return '\n'.join(text) if text else 'Every goal is met.\n'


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


plots()

# ---- the document ----

lines = []
w = lines.append
w('# Performance')
w('')
w('What q-vel and q-velmax cost, measured. Written by `bench/report.sh` (benchmarks: `bench/*_bench.cpp`;')
w('whole-process figures: `bench/measure.sh`; profiles: `bench/profile.sh`); run it again to')
w('bring every figure here up to date:')
w('')
w('```sh')
w('bench/report.sh [-n RUNS] [-s SECONDS] [BUILD]   # Release build of the benchmarks in BUILD')
w('```')
w('')
w('Measured on %s, %s cores, Linux %s, %s, SDL %s, libopenmpt %s, commit %s, %s. The machine'
  % (machine.get('cpu', '?'), machine.get('cores', '?'), machine.get('kernel', '?'), machine.get('compiler', '?'),
     machine.get('sdl', '?'), machine.get('libopenmpt', '?'), machine.get('commit', '?'), machine.get('date', '?')))
w('is a shared virtual machine whose other work comes and goes: a benchmark run alone can take')
w('up to twice as long as the same run a minute later. Every figure is a median (benchmarks of 5')
w('repetitions, whole-process figures of %s runs of %s s); for benchmarks the quickest repetition'
  % (machine.get('runs', '?'), machine.get('seconds', '?')))
w('is given too, the best estimate of a procedure\'s own cost. The goals are judged on the medians.')
w('')
w('## Goals')
w('')
w('| goal | target | q-vel | | q-velmax | |')
w('|---|---|---|---|---|---|')
for gid, what, target, values in goals:
    w('| %s | %s | %s | %s | %s | %s |' % (what, target, values['std'][0], verdict(values['std'][1]),
                                          values['max'][0], verdict(values['max'][1])))
w('')
w('## Causes of the misses and proposed fixes')
w('')
w(causes())
if fixes:
    w('### The proposed fixes, tried')
    w('')
    w('`bench/try_fixes.sh` applies `bench/proposed/*.patch` to a copy of the tree, builds it')
    w('and measures it beside the build it would change (medians; the window playbacks side by')
    w('side, %s runs of %s s):' % (machine.get('runs', '?'), machine.get('seconds', '?')))
    w('')
    w('| figure | before | after | unit |')
    w('|---|---|---|---|')
    for key in sorted(fixes):
        before, after, unit = fixes[key]
        w('| `%s` | %s | %s | %s |' % (key, fmt(before), fmt(after), unit))
    w('')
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
w('(Debian\'s libbenchmark 1.7.1 calls itself a debug build; that is its own bookkeeping')
w('between batches of iterations, outside the timed loop.)')
w('`window_present` is `display::present` of one frame (a new palette each time) on SDL\'s')
w('offscreen driver and, in the last columns, under Xvfb on the X11 driver.')
w('')
w('| benchmark | q-vel | quickest | cv | q-velmax | quickest | cv |')
w('|---|---|---|---|---|---|---|')
names = []
for ed in EDITIONS:
    for name in bench[ed]:
        if name not in names:
            names.append(name)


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
w('program runs in its own window on its own Xvfb server, all at the same time, sound to')
w('SDL\'s dummy driver, which takes it in real time; perf stat -e task-clock -p counts every')
w('thread of each process for the measured seconds. openmpt123 renders the same module at the')
w('same rate (`--batch --stdout --samplerate 22000 --channels 2 --no-float --filter 1')
w('--stereo 200`) into a pipe that `pv -L 88000` reads at the real-time rate; ocp-sdl2 shows')
w('its scopes (key o) with its quiet output devpNone, since its SDL output ended the process')
w('("free(): invalid pointer") on loading a module under SDL\'s dummy driver. The X server\'s')
w('share (`xvfb.*`) is the drawing of that program\'s window, outside the program\'s own figure.')
w('Start to first frame: the input script\'s first command writes a frame into a FIFO right')
w('after the first refresh is presented; a reader notes when the FIFO opens. Turns per second:')
w('the machine\'s count of port 60h reads (`QVEL_STATS=1`), unpaced and headless.')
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
for name in ('play.q-vel', 'play.q-velmax', 'idle.q-vel', 'idle.q-velmax'):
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
