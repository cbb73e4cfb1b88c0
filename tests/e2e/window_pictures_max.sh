#!/usr/bin/env bash
# What reaches the window in q-velmax, for each choice a user has, in every video mode
# its configuration file can name; direct play is in 101h (see lib/window_pictures.sh).
# In 13h q-velmax draws no plasma and its stars keep 640x480 places: few land on screen.
edition=q-velmax
cases='
stars            | 60 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150          | wait 0          | key x
stars, cycling   | 60 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150C         | wait 0          | key x
stars, volume    | 60 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150V         | wait 0          | key x
stars, info      | 60 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150M         | wait 0          | key x
music only       | 70 | 0 | 1 | -  | 2 | DEMO.MOD 22000 6 /VV            | wait 0          | key x
picture, stars   | 60 | 1 | 1 | -  | 2 | DEMO.MOD 22000 6 /S150 DEMO.BMP | wait 0          | key x
browser          | 70 | 0 | 0 | -  | 2 |                                 | wait 0          | key esc
mode 2Eh         | 60 | 1 | 1 | 2E | 2 |                                 | wait 400; key 1 | key x; wait 400; key esc
mode 13h         | 70 | 0 | 1 | 13 | 2 |                                 | wait 400; key 1 | key x; wait 400; key esc
mode 12h         | 60 | 1 | 1 | 12 | 2 |                                 | wait 400; key 1 | key x; wait 400; key esc
stars, scale 3   | 60 | 1 | 1 | -  | 3 | DEMO.MOD 22000 6 /S150          | wait 0          | key x
browser, scale 3 | 70 | 0 | 0 | -  | 3 |                                 | wait 0          | key esc
'
source "$(dirname "$0")/lib/window_pictures.sh"
