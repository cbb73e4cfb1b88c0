// The program's globals as the DOS program's start found them: their values as defined,
// before start-up or the configuration file has run. qvel_main begins with it, as the C
// start-up code once did, and the tests and the fuzz targets call it for a fresh start.
#pragma once

void power_on_program();
