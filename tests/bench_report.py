#!/usr/bin/env python3
"""The performance report's reading of the benchmark scripts' result lines: the goals of
bench/sound_server.sh and bench/goals.sh with their verdicts, the figures before and
after, and measure.sh's players side by side (bench/report_goals.py)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'bench'))
import report_goals  # noqa: E402


def row(rows, gid):
    return next(r for r in rows if r[0] == gid)


class SoundServerGoals(unittest.TestCase):
    # (result lines, goal id, q-vel's cell as rendered, verdict)
    CASES = [
        (['idle.before 0.060 %', 'idle.after 0.066 %', 'ratio.idle 1.10 x'], 'idle_after',
         '1.10 x (0.060 → 0.066 %)', True),
        (['idle.before 0.060 %', 'idle.after 0.090 %', 'ratio.idle 1.50 x'], 'idle_after',
         '1.50 x (0.060 → 0.090 %)', False),
        # No ratio line (a run of the idle part alone, cut short): the two figures give it.
        (['idle.before 0.050 %', 'idle.after 0.055 %'], 'idle_after', '1.10 x (0.050 → 0.055 %)', True),
        (['idle.before miss %', 'idle.after 0.055 %', 'ratio.idle miss x'], 'idle_after', 'n/a x (n/a → 0.055 %)', None),
        (['streams.after 0 '], 'streams', '0', True),
        (['streams.after 1 '], 'streams', '1', False),
        (['server.q-vel 1.90 %', 'server.openmpt123 0.30 %', 'ratio.server 6.33 x'], 'server',
         '6.33 x (1.90 % against 0.30 %)', False),
        (['server.q-vel 0.50 %', 'server.openmpt123 0.30 %', 'ratio.server 1.67 x'], 'server',
         '1.67 x (0.50 % against 0.30 %)', True),
        (['silence.4000 24.0 ms', 'silence.4000.max 41.2 ms'], 'silence.4000', '24.0 ms (slowest 41.2)', True),
        (['silence.44100 30.5 ms', 'silence.44100.max 33.0 ms'], 'silence.44100', '30.5 ms (slowest 33.0)', False),
        (['silence.11000 miss ms', 'silence.11000.max  ms'], 'silence.11000', 'n/a ms (slowest n/a)', None),
        (['first.play 58.2 ms', 'first.over100 0 runs'], 'first', '20 of 20 (median 58 ms)', True),
        (['first.play 90.1 ms', 'first.over100 7 runs'], 'first', '13 of 20 (median 90 ms)', False),
        (['first.stalled 812.0 ms', 'first.stalled.over100 5 runs'], 'first_stalled', '0 of 5 (median 812 ms)', False),
        ([], 'first', 'n/a', None),
        (['start.gap 8.9 ms', 'start.gap.max 128.1 ms', 'start.misses 0 runs', 'start.paplay 6.4 ms'], 'start',
         '8.9 ms (slowest 128.1; paplay\'s own start 6.4 ms; 0 missed)', True),
        # A sound that came before the picture counts as at once; one run without sound fails.
        (['start.gap -0.8 ms', 'start.gap.max 9.0 ms', 'start.misses 1 runs'], 'start',
         '-0.8 ms (slowest 9.0; paplay\'s own start n/a ms; 1 missed)', False),
        (['start.gap 61.0 ms', 'start.misses 0 runs'], 'start', '61.0 ms (slowest n/a; paplay\'s own start n/a ms; 0 missed)',
         False),
    ]

    def test_each_goal_renders_its_figure_and_verdict(self):
        for lines, gid, text, passed in self.CASES:
            with self.subTest(lines=lines, goal=gid):
                goal = row(report_goals.sound_goals(report_goals.read_figures(lines)), gid)
                self.assertEqual(goal[3]['std'], (text, passed))
                self.assertEqual(goal[3]['max'], ('—', None))

    def test_every_rate_has_its_goal(self):
        gids = [g[0] for g in report_goals.sound_goals({})]
        for rate in (4000, 11000, 22000, 44100):
            self.assertIn('silence.%d' % rate, gids)


class BenchGoals(unittest.TestCase):
    # (goals.sh lines, goal id, q-vel's cell, q-velmax's cell)
    CASES = [
        (['present.320x200.scale1 3.22 0.86 x (goal <= 1.3 x) pass',
          'present.640x480.scale1 4.62 1.34 x (goal <= 1.3 x) miss'], 'present1', ('0.86 x', True), ('1.34 x', False)),
        # Without -b: the after figure alone.
        (['present.320x200.scale2 0.61 x (goal <= 1.3 x) pass'], 'present2', ('0.61 x', True), ('—', None)),
        (['present.text80x50.scale1 4.55 1.16 x (goal <= 1.3 x) pass'], 'present_text1', ('1.16 x', True), ('—', None)),
        # A before tree without the benchmark: goals.sh writes nan for it.
        (['listing.200k nan 2.15 x (goal <= 2.2 x) pass'], 'listing200k', ('2.15 x', True), ('—', None)),
        (['listing.changed.200k 2.22 2.31 x (goal <= 2.2 x) miss'], 'listing_changed200k', ('2.31 x', False),
         ('—', None)),
        (['listing.200k nan nan x (goal <= 2.2 x) miss'], 'listing200k', ('n/a x', None), ('—', None)),
        (['a line of something else'], 'listing200k', ('—', None), ('—', None)),
    ]

    def test_each_ratio_renders_its_figure_and_verdict(self):
        for lines, gid, std, mx in self.CASES:
            with self.subTest(lines=lines, goal=gid):
                goal = row(report_goals.bench_goals(report_goals.read_goals(lines)), gid)
                self.assertEqual((goal[3]['std'], goal[3]['max']), (std, mx))

    def test_before_and_after_rows(self):
        before = report_goals.read_figures(['ratio.server 7.40 x', 'streams.after 1 '])
        after = report_goals.read_figures(['ratio.server 1.80 x', 'streams.after 0 ', 'silence.4000 31.0 ms'])
        goals = report_goals.read_goals(['listing.200k nan 2.15 x (goal <= 2.2 x) pass'])
        rows = {r[0]: r for r in report_goals.before_after(before, after, goals)}
        self.assertEqual(rows['`ratio.server`'][2:], ('7.40', '1.80', 'x', '≤ 2 x', 'pass'))
        self.assertEqual(rows['`streams.after`'][2:], ('1', '0', '', '0', 'pass'))
        self.assertEqual(rows['`silence.4000`'][2:], ('n/a', '31.0', 'ms', '≤ 30 ms', '**miss**'))
        self.assertEqual(rows['`listing.200k`'][2:], ('n/a', '2.15', 'x', '≤ 2.2 x', 'pass'))
        self.assertNotIn('`first.play`', rows)


class SideBySide(unittest.TestCase):
    MEASURE = {
        'play.q-vel': (2.0, '%', ''), 'server.play.q-vel': (2.0, '%', ''), 'total.play.q-vel': (4.0, '%', ''),
        'ratio.total.q-vel/ocp-sdl2': (0.5, 'x', ''), 'ratio.total.q-vel/openmpt123': (8.0, 'x', ''),
        'play.ocp-sdl2': (7.5, '%', ''), 'server.play.ocp-sdl2': (0.5, '%', ''), 'total.play.ocp-sdl2': (8.0, '%', ''),
        'play.openmpt123': (0.2, '%', ''), 'server.play.openmpt123': (0.3, '%', ''),
        'idle.q-vel': (0.03, '%', ''), 'server.idle.q-vel': (0.01, '%', ''),
    }

    def test_players_with_their_servers_and_the_ratios_to_the_peers(self):
        rows = report_goals.side_by_side(self.MEASURE)
        self.assertEqual([r[0] for r in rows], ['q-vel', 'ocp-sdl2', 'openmpt123'])
        # The ratio the script took per run is kept; one it did not take comes of the medians.
        self.assertEqual(rows[0], ['q-vel', '2.000', '2.000', '4.000', '0.50 x', '8.00 x', 'n/a x'])
        self.assertEqual(rows[1], ['ocp-sdl2', '7.500', '0.500', '8.000', '—', 'n/a x', 'n/a x'])
        # No total line: the program's and the server's shares added.
        self.assertEqual(rows[2][:4], ['openmpt123', '0.200', '0.300', '0.500'])

    def test_idle_browsers(self):
        self.assertEqual(report_goals.side_by_side(self.MEASURE, 'idle'), [['q-vel', '0.030', '0.010', '0.040']])


if __name__ == '__main__':
    unittest.main()
