/* The window measurements of bench/latency.sh, on plain Xlib and XTest. Keys are sent
 * with XTest; the window's picture is read back with XGetImage as fast as the server
 * answers. Every timed command prints one line per run: milliseconds, or "timeout".
 *
 *   x_probe window TIMEOUT_MS            the id of the first viewable top-level window
 *   x_probe change WINDOW KEY press|release RUNS GAP_MS
 *                                        from the key's press (or release) to most of a grid
 *                                        of points changing: a new picture, not a few stars
 *   x_probe cursor WINDOW KEY RUNS GAP_MS
 *                                        from the key's press to the cyan cursor bar moving
 *   x_probe back WINDOW PLAY STOP RUNS GAP_MS
 *                                        PLAY starts a playback from the browser (the picture
 *                                        leaves the browser's blue), then from the release of
 *                                        STOP to the browser's blue again
 *   x_probe start TIMEOUT_MS COMMAND...  from starting COMMAND to its window showing the
 *                                        browser (the cursor bar on mostly blue); then Esc
 *                                        ends it
 *   x_probe enter TIMEOUT_MS KEY COMMAND...
 *                                        starts COMMAND as start does; once the browser shows,
 *                                        from the press of KEY (a drive letter) to the right
 *                                        half of the window filling with entries: the listing
 *                                        of a big folder, where a small one stood
 *   x_probe fullscreen WINDOW            Alt+Enter, then waits until the window fills the screen
 * KEY is an X keysym name (n, Down, Return, x, Escape). A playback acts on a key when it
 * is released, the browser when it is pressed. X_PROBE_DEBUG=1 prints each poll's share
 * of changed points on standard error. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

enum { GRID_ROWS = 12, GRID_COLS = 40, GRID = GRID_ROWS * GRID_COLS };
static const double TIMEOUT_MS = 3000;
static const unsigned BLUE = 0x0000AA, CYAN = 0x00AAAA;
static int debug;

static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
    struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
    nanosleep(&t, NULL);
}

/* The wait before a timed key, up to 50 ms longer at random: with a fixed wait every run
 * would fall at the same point of the program's refresh (a whole number of periods
 * later), and its latency would be that point's, not a fair draw of them. */
static void gap_ms(double gap) { sleep_ms(gap + 50.0 * rand() / ((double)RAND_MAX + 1)); }

static unsigned channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        pixel >>= 1;
    }
    return (unsigned)((pixel & mask) * 255 / mask);
}

static unsigned rgb(XImage* image, int x, int y) {
    unsigned long p = XGetPixel(image, x, y);
    return channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 | channel(p, image->blue_mask);
}

/* Within a few steps of each channel: the VGA's 6-bit colours come out exact, but a
 * scaler may round. */
static int near(unsigned a, unsigned b) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 255) - (int)((b >> shift) & 255);
        if (d < -8 || d > 8) return 0;
    }
    return 1;
}

static int window_size(Display* d, Window w, int* width, int* height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 0;
    *width = a.width;
    *height = a.height;
    return 1;
}

/* GRID points spread over the window, one XGetImage per row of points. */
static int sample(Display* d, Window w, int width, int height, unsigned* points) {
    for (int r = 0; r < GRID_ROWS; ++r) {
        int y = (2 * r + 1) * height / (2 * GRID_ROWS);
        XImage* image = XGetImage(d, w, 0, y, (unsigned)width, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        for (int c = 0; c < GRID_COLS; ++c) points[r * GRID_COLS + c] = rgb(image, (2 * c + 1) * width / (2 * GRID_COLS), 0);
        XDestroyImage(image);
    }
    return 1;
}

static double changed_share(const unsigned* a, const unsigned* b) {
    int n = 0;
    for (int i = 0; i < GRID; ++i) n += a[i] != b[i];
    return (double)n / GRID;
}

static double colour_share(const unsigned* points, unsigned colour) {
    int n = 0;
    for (int i = 0; i < GRID; ++i) n += near(points[i], colour);
    return (double)n / GRID;
}

static KeyCode keycode(Display* d, const char* name) {
    KeySym s = XStringToKeysym(name);
    KeyCode k = s == NoSymbol ? 0 : XKeysymToKeycode(d, s);
    if (!k) {
        fprintf(stderr, "x_probe: no key %s\n", name);
        exit(2);
    }
    return k;
}

/* XTest sends to whatever holds the focus, and without a window manager SDL gives itself
 * the focus when its window maps: focused once, a key later in a series could go to a
 * window that opened on the server meanwhile (and end a /VV playback there). So the focus
 * is set with every key, and falls to nobody when the target goes. */
static void key(Display* d, Window w, KeyCode k, int down) {
    XSetInputFocus(d, w, RevertToNone, CurrentTime);
    XTestFakeKeyEvent(d, k, down ? True : False, CurrentTime);
    XFlush(d);
}

static void report(double ms) {
    if (ms < 0) printf("timeout\n");
    else printf("%.2f\n", ms);
    fflush(stdout);
}

/* The first viewable child of the root at least 64 pixels wide and high: the test's
 * server holds no other. */
static Window find_window(Display* d) {
    Window root = DefaultRootWindow(d), parent, *children = NULL, found = 0;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.class == InputOutput &&
            a.width >= 64 && a.height >= 64)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

static Window wait_window(Display* d, double timeout_ms) {
    double end = now_ms() + timeout_ms;
    Window w;
    while (!(w = find_window(d)) && now_ms() < end) sleep_ms(1);
    return w;
}

/* Polls until `done` says so, or the timeout: the time from t0, or -1. */
typedef int (*Condition)(Display*, Window, int, int, const unsigned*, void*);

static double poll_until(Display* d, Window w, int width, int height, double t0, Condition done, void* data) {
    unsigned points[GRID];
    while (now_ms() - t0 < TIMEOUT_MS) {
        if (sample(d, w, width, height, points) && done(d, w, width, height, points, data)) return now_ms() - t0;
    }
    return -1;
}

static int picture_changed(Display* d, Window w, int width, int height, const unsigned* points, void* baseline) {
    (void)d, (void)w, (void)width, (void)height;
    double share = changed_share(points, baseline);
    if (debug) fprintf(stderr, "changed %.3f\n", share);
    return share > 0.5;
}

static int change(Display* d, Window w, KeyCode k, int on_release, int runs, double gap) {
    int width, height;
    unsigned baseline[GRID];
    for (int run = 0; run < runs; ++run) {
        gap_ms(gap);
        if (!window_size(d, w, &width, &height)) return 1;
        if (on_release) {
            key(d, w, k, 1);
            sleep_ms(50);  /* held, the playback's picture stands still */
        }
        if (!sample(d, w, width, height, baseline)) return 1;
        double t0 = now_ms();
        key(d, w, k, !on_release);
        report(poll_until(d, w, width, height, t0, picture_changed, baseline));
        if (!on_release) key(d, w, k, 0);
    }
    return 0;
}

/* The cursor bar's top row in a strip of the window, -1 when the strip shows none. */
static int bar_top(Display* d, Window w, int x, int strip, int height) {
    XImage* image = XGetImage(d, w, x, 0, (unsigned)strip, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return -2;
    int top = -1;
    for (int y = 0; y < height && top < 0; ++y) {
        int n = 0;
        for (int i = 0; i < strip; ++i) n += near(rgb(image, i, y), CYAN);
        if (n * 3 > strip) top = y;
    }
    XDestroyImage(image);
    return top;
}

static int cursor(Display* d, Window w, KeyCode k, int runs, double gap) {
    int width, height;
    for (int run = 0; run < runs; ++run) {
        gap_ms(gap);
        if (!window_size(d, w, &width, &height)) return 1;
        /* Where the bar is: its columns, from one picture of the whole window. */
        XImage* image = XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
        if (!image) return 1;
        int x0 = width, x1 = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (near(rgb(image, x, y), CYAN)) {
                    if (x < x0) x0 = x;
                    if (x > x1) x1 = x;
                }
        XDestroyImage(image);
        if (x1 < 0) {
            fprintf(stderr, "x_probe: no cursor bar in the window\n");
            return 1;
        }
        int before = bar_top(d, w, x0, x1 - x0 + 1, height);
        double t0 = now_ms(), ms = -1;
        key(d, w, k, 1);
        while (now_ms() - t0 < TIMEOUT_MS) {
            int top = bar_top(d, w, x0, x1 - x0 + 1, height);
            if (top != -2 && (top < before - 1 || top > before + 1)) {
                ms = now_ms() - t0;
                break;
            }
        }
        key(d, w, k, 0);
        report(ms);
    }
    return 0;
}

static int blue_gone(Display* d, Window w, int width, int height, const unsigned* points, void* data) {
    (void)d, (void)w, (void)width, (void)height, (void)data;
    return colour_share(points, BLUE) < 0.3;
}

static int blue_back(Display* d, Window w, int width, int height, const unsigned* points, void* data) {
    (void)d, (void)w, (void)width, (void)height, (void)data;
    double share = colour_share(points, BLUE);
    if (debug) fprintf(stderr, "blue %.3f\n", share);
    return share > 0.6;
}

static int back(Display* d, Window w, KeyCode play, KeyCode stop, int runs, double gap) {
    int width, height;
    for (int run = 0; run < runs; ++run) {
        gap_ms(gap);
        if (!window_size(d, w, &width, &height)) return 1;
        key(d, w, play, 1);
        sleep_ms(30);
        double t = now_ms();
        key(d, w, play, 0);
        /* A playback takes its module and overlay first: more time than a key. */
        for (int tries = 0; tries < 4 && poll_until(d, w, width, height, t, blue_gone, NULL) < 0; ++tries) t = now_ms();
        sleep_ms(1000);
        key(d, w, stop, 1);
        sleep_ms(30);
        double t0 = now_ms();
        key(d, w, stop, 0);
        report(poll_until(d, w, width, height, t0, blue_back, NULL));
    }
    return 0;
}

/* The browser is shown: mostly blue, and the cursor bar somewhere; with `filled`, also
 * entries in the right half of the window (more than one column of 50). */
static int browser_shown(Display* d, Window w, int filled) {
    int width, height;
    if (!window_size(d, w, &width, &height)) return 0;
    XImage* image = XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return 0;
    long blue = 0, cyan = 0, right = 0, right_text = 0;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            unsigned c = rgb(image, x, y);
            int is_blue = near(c, BLUE);
            blue += is_blue;
            cyan += near(c, CYAN);
            if (x >= width / 2) {
                ++right;
                right_text += !is_blue;
            }
        }
    XDestroyImage(image);
    long all = (long)((width + 1) / 2) * ((height + 1) / 2);
    if (debug) fprintf(stderr, "blue %ld cyan %ld right %ld/%ld of %ld\n", blue, cyan, right_text, right, all);
    return blue * 2 > all && cyan >= 30 && (!filled || right_text * 20 > right);
}

static int start(Display* d, double timeout_ms, const char* enter, char** command) {
    double t0 = now_ms();
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(command[0], command);
        _exit(127);
    }
    double ms = -1;
    Window w = wait_window(d, timeout_ms);
    while (w && now_ms() - t0 < timeout_ms) {
        if (browser_shown(d, w, 0)) {
            ms = now_ms() - t0;
            break;
        }
    }
    if (enter && ms >= 0) {
        KeyCode k = keycode(d, enter);
        double t = now_ms();
        key(d, w, k, 1);
        ms = -1;
        while (now_ms() - t < timeout_ms) {
            if (browser_shown(d, w, 1)) {
                ms = now_ms() - t;
                break;
            }
        }
        key(d, w, k, 0);
    }
    if (ms < 0) printf("timeout\n");
    else printf("%.2f\n", ms);
    fflush(stdout);
    if (w) {
        KeyCode esc = keycode(d, "Escape");
        key(d, w, esc, 1);
        sleep_ms(30);
        key(d, w, esc, 0);
    }
    int status;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) return 0;
        sleep_ms(10);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 0;
}

static int fullscreen(Display* d, Window w) {
    XWindowAttributes root;
    XGetWindowAttributes(d, DefaultRootWindow(d), &root);
    KeyCode alt = keycode(d, "Alt_L"), enter = keycode(d, "Return");
    key(d, w, alt, 1);
    key(d, w, enter, 1);
    sleep_ms(30);
    key(d, w, enter, 0);
    key(d, w, alt, 0);
    double t0 = now_ms();
    int width = 0, height = 0;
    while (now_ms() - t0 < 5000) {
        if (window_size(d, w, &width, &height) && width == root.width && height == root.height) return 0;
        sleep_ms(10);
    }
    fprintf(stderr, "x_probe: the window is %dx%d, not full screen\n", width, height);
    return 1;
}


static int usage(void) {
    fprintf(stderr,
            "usage: x_probe window TIMEOUT_MS | change WINDOW KEY press|release RUNS GAP_MS |\n"
            "       cursor WINDOW KEY RUNS GAP_MS | back WINDOW PLAY STOP RUNS GAP_MS |\n"
            "       start TIMEOUT_MS COMMAND... | enter TIMEOUT_MS KEY COMMAND... | fullscreen WINDOW\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    debug = getenv("X_PROBE_DEBUG") && atoi(getenv("X_PROBE_DEBUG"));
    srand((unsigned)time(NULL) ^ (unsigned)getpid());
    Display* d = XOpenDisplay(NULL);
    for (int tries = 0; !d && tries < 100; ++tries) {
        sleep_ms(50);
        d = XOpenDisplay(NULL);
    }
    if (!d) {
        fprintf(stderr, "x_probe: no display\n");
        return 1;
    }
    const char* what = argv[1];
    int event, error, major, minor;
    if (strcmp(what, "window") != 0 && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
        fprintf(stderr, "x_probe: the server has no XTest\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);  /* a window that goes away ends a measurement, not the probe */
    int status = 2;
    if (strcmp(what, "window") == 0 && argc == 3) {
        Window w = wait_window(d, atof(argv[2]));
        if (w) printf("0x%lx\n", (unsigned long)w);
        status = w ? 0 : 1;
    } else if (strcmp(what, "change") == 0 && argc == 7) {
        status = change(d, (Window)strtoul(argv[2], NULL, 0), keycode(d, argv[3]), strcmp(argv[4], "release") == 0,
                        atoi(argv[5]), atof(argv[6]));
    } else if (strcmp(what, "cursor") == 0 && argc == 6) {
        status = cursor(d, (Window)strtoul(argv[2], NULL, 0), keycode(d, argv[3]), atoi(argv[4]), atof(argv[5]));
    } else if (strcmp(what, "back") == 0 && argc == 7) {
        status = back(d, (Window)strtoul(argv[2], NULL, 0), keycode(d, argv[3]), keycode(d, argv[4]), atoi(argv[5]),
                      atof(argv[6]));
    } else if (strcmp(what, "start") == 0 && argc >= 4) {
        status = start(d, atof(argv[2]), NULL, argv + 3);
    } else if (strcmp(what, "enter") == 0 && argc >= 5) {
        status = start(d, atof(argv[2]), argv[3], argv + 4);
    } else if (strcmp(what, "fullscreen") == 0 && argc == 3) {
        status = fullscreen(d, (Window)strtoul(argv[2], NULL, 0));
    } else {
        return usage();
    }
    XCloseDisplay(d);
    return status;
}
