#!/usr/bin/env bash
# What reaches the window in q-vel, for each choice a user has (see lib/window_pictures.sh).
edition=q-vel
cases='
stars            | 70 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150          | wait 0        | key x
stars, cycling   | 70 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150C         | wait 0        | key x
stars, volume    | 70 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150V         | wait 0        | key x
stars, info      | 70 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150M         | wait 0        | key x
guide example    | 70 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /100MS50       | wait 0        | key x
column plasma    | 70 | 0 | 1 | -  | 2 | DEMO.MOD 22000 6 /N             | wait 0        | key x
text mode        | 70 | 0 | 1 | -  | 2 | DEMO.MOD 22000 6 /T             | wait 0        | key x
music only       | 70 | 0 | 1 | -  | 2 | DEMO.MOD 22000 6 /VV            | wait 0        | key x
picture, stars   | 70 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150 DEMO.BMP | wait 0        | key x
browser          | 70 | 0 | 0 | -  | 2 |                                 | wait 0        | key esc
from the browser | 70 | 1 | 1 | 00 | 2 |                                 | wait 400; key 1 | key x; wait 400; key esc
stars, scale 3   | 70 | 1 | 1 | -  | 3 | DEMO.MOD 22000 6 /S150          | wait 0        | key x
text mode, scale 3 | 70 | 0 | 1 | -  | 3 | DEMO.MOD 22000 6 /T           | wait 0        | key x
music only, scale 1 | 70 | 0 | 1 | - | 1 | DEMO.MOD 22000 6 /VV          | wait 0        | key x
'
source "$(dirname "$0")/lib/window_pictures.sh"
