/* What the window tests need of the X server beyond xdotool, on plain Xlib:
 *   x_helper close WINDOW        the window manager's close button: a WM_DELETE_WINDOW message
 *   x_helper state WINDOW        "X Y WIDTH HEIGHT fullscreen|windowed", X and Y on the screen
 *   x_helper grab WINDOW FILE    the window's pixels as a binary PPM
 *   x_helper compare WINDOW PNG  "DIFFERENT TOTAL": how many pixels of the window's 4:3 picture
 *                                differ from the PNG scaled into it as the display scales
 *   x_helper drop WINDOW FILE... the files dropped on the window as a file manager drops them:
 *                                an XDND drag of a text/uri-list into its middle, the list
 *                                handed over when the window asks; 0 once the window finished
 *   x_helper hold                a client that stays as long as the server: the server resets
 *                                whenever its last client leaves, and refuses the next meanwhile
 *   x_helper wm                  a window manager of the least kind, until killed: maps and
 *                                places windows as asked, and honours _NET_WM_STATE_FULLSCREEN
 *                                requests (the screen's size, then the saved size again), as
 *                                desktop window managers do; prints "ready" once it manages
 * WINDOW is a decimal or 0x window id. Exit status 1 when the window or the display is not
 * there. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static Window window_arg(const char* text) { return (Window)strtoul(text, NULL, 0); }

static int close_window(Display* d, Window w) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(d, w, False, NoEventMask, &e)) return 1;
    XSync(d, False);
    return 0;
}

/* The atoms of a window's property, at most `most`: NULL with *count 0 when it has none;
   the caller XFrees them. */
static Atom* atoms_of(Display* d, Window w, Atom property, long most, unsigned long* count) {
    Atom type;
    int format;
    unsigned long left;
    unsigned char* data = NULL;
    *count = 0;
    if (XGetWindowProperty(d, w, property, 0, most, False, XA_ATOM, &type, &format, count, &left, &data) != Success ||
        !data) {
        *count = 0;
        return NULL;
    }
    return (Atom*)data;
}

static int is_fullscreen(Display* d, Window w) {
    Atom state = XInternAtom(d, "_NET_WM_STATE", False), full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    unsigned long count = 0;
    Atom* atoms = atoms_of(d, w, state, 64, &count);
    int found = 0;
    for (unsigned long i = 0; i < count; ++i)
        if (atoms[i] == full) found = 1;
    if (atoms) XFree(atoms);
    return found;
}

static int print_state(Display* d, Window w) {
    XWindowAttributes a;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child);
    printf("%d %d %d %d %s\n", x, y, a.width, a.height, is_fullscreen(d, w) ? "fullscreen" : "windowed");
    return 0;
}

/* An 8-bit channel of a true-colour pixel, wherever its mask puts it. */
static unsigned char channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        pixel >>= 1;
    }
    return (unsigned char)((pixel & mask) * 255 / mask);
}

static int grab(Display* d, Window w, const char* path) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    XImage* image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image) return 1;
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            unsigned char rgb[3] = {channel(p, image->red_mask), channel(p, image->green_mask),
                                    channel(p, image->blue_mask)};
            fwrite(rgb, 1, 3, f);
        }
    XDestroyImage(image);
    return fclose(f) == 0 ? 0 : 1;
}

/* The largest 4:3 rectangle in the window, centred; picture pixel (x, y) shows source
 * pixel (x * w / pw, y * h / ph), as the display draws it. */
static int compare(Display* d, Window w, const char* path) {
    int sw = 0, sh = 0, n = 0;
    unsigned char* shot = stbi_load(path, &sw, &sh, &n, 3);
    if (!shot) {
        fprintf(stderr, "x_helper: cannot read %s\n", path);
        return 1;
    }
    XWindowAttributes a;
    XImage* image = NULL;
    if (XGetWindowAttributes(d, w, &a))
        image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image) {
        stbi_image_free(shot);
        return 1;
    }
    int pw = a.width, ph = a.width * 3 / 4;
    if (ph > a.height) {
        ph = a.height;
        pw = a.height * 4 / 3;
    }
    int px = (a.width - pw) / 2, py = (a.height - ph) / 2;
    long different = 0;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            unsigned long p = XGetPixel(image, px + x, py + y);
            const unsigned char* s = shot + 3 * ((long)(y * sh / ph) * sw + x * sw / pw);
            if (channel(p, image->red_mask) != s[0] || channel(p, image->green_mask) != s[1] ||
                channel(p, image->blue_mask) != s[2])
                ++different;
        }
    printf("%ld %ld\n", different, (long)pw * ph);
    XDestroyImage(image);
    stbi_image_free(shot);
    return 0;
}

/* One managed window is all a test has; its windowed place is kept while it is full screen. */
_Noreturn static void window_manager(Display* d) {
    Window root = DefaultRootWindow(d);
    Atom state = XInternAtom(d, "_NET_WM_STATE", False), full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    XSetErrorHandler(ignore_errors);
    Atom list[2] = {state, full};
    XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace, (unsigned char*)list, 2);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    int saved_x = 0, saved_y = 0, saved_w = 0, saved_h = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapRequest) {
            XMapWindow(d, e.xmaprequest.window);
            XSetInputFocus(d, e.xmaprequest.window, RevertToPointerRoot, CurrentTime);
        } else if (e.type == ConfigureRequest) {
            XConfigureRequestEvent* r = &e.xconfigurerequest;
            XWindowChanges c = {r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
            XConfigureWindow(d, r->window, (unsigned)r->value_mask, &c);
        } else if (e.type == ClientMessage && e.xclient.message_type == state &&
                   ((Atom)e.xclient.data.l[1] == full || (Atom)e.xclient.data.l[2] == full)) {
            Window w = e.xclient.window;
            int now = is_fullscreen(d, w), action = (int)e.xclient.data.l[0];
            int want = action == 2 ? !now : action == 1;
            if (want == now) continue;
            if (want) {
                XWindowAttributes a, screen;
                Window child;
                XGetWindowAttributes(d, w, &a);
                XTranslateCoordinates(d, w, root, 0, 0, &saved_x, &saved_y, &child);
                saved_w = a.width;
                saved_h = a.height;
                XGetWindowAttributes(d, root, &screen);
                XMoveResizeWindow(d, w, 0, 0, (unsigned)screen.width, (unsigned)screen.height);
                XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, (unsigned char*)&full, 1);
            } else {
                XMoveResizeWindow(d, w, saved_x, saved_y, (unsigned)saved_w, (unsigned)saved_h);
                XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, NULL, 0);
            }
            XSync(d, False);
        }
    }
}

static void send_xdnd(Display* d, Window to, Atom type, long l1, long l2, long l3, long l4, Window from) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)from;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

/* file:// URIs, one a line with CR LF, every byte outside the unreserved ones as %XX. */
static char* uri_list(int count, char** paths) {
    size_t size = 1;
    for (int i = 0; i < count; ++i) size += 7 + 3 * strlen(paths[i]) + 2;
    char* out = malloc(size);
    char* p = out;
    for (int i = 0; i < count; ++i) {
        p += sprintf(p, "file://");
        for (const unsigned char* c = (const unsigned char*)paths[i]; *c; ++c) {
            if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || strchr("/-._~", *c))
                *p++ = (char)*c;
            else
                p += sprintf(p, "%%%02X", *c);
        }
        p += sprintf(p, "\r\n");
    }
    *p = 0;
    return out;
}

static int drop_files(Display* d, Window target, int count, char** paths) {
    Atom aware = XInternAtom(d, "XdndAware", False), enter = XInternAtom(d, "XdndEnter", False),
         position = XInternAtom(d, "XdndPosition", False), status = XInternAtom(d, "XdndStatus", False),
         drop = XInternAtom(d, "XdndDrop", False), finished = XInternAtom(d, "XdndFinished", False),
         selection = XInternAtom(d, "XdndSelection", False), copy = XInternAtom(d, "XdndActionCopy", False),
         uris = XInternAtom(d, "text/uri-list", False);
    unsigned long n = 0;
    Atom* atoms = atoms_of(d, target, aware, 1, &n);
    long version = atoms && n == 1 ? (long)atoms[0] : 0;
    if (atoms) XFree(atoms);
    if (version < 3) {
        fprintf(stderr, "x_helper: the window takes no drops\n");
        return 1;
    }
    if (version > 5) version = 5;
    char* list = uri_list(count, paths);
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    XWindowAttributes a;
    XGetWindowAttributes(d, target, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, target, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
    send_xdnd(d, target, enter, version << 24, (long)uris, 0, 0, source);
    send_xdnd(d, target, position, 0, ((long)x << 16) | y, CurrentTime, (long)copy, source);
    int result = 1, dropped = 0;
    for (int turns = 0; turns < 400; ++turns) {  /* 20 s at most */
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
                if (!(e.xclient.data.l[1] & 1)) {
                    fprintf(stderr, "x_helper: the window refused the drop\n");
                    goto done;
                }
                send_xdnd(d, target, drop, 0, CurrentTime, 0, 0, source);
                dropped = 1;
            } else if (e.type == SelectionRequest) {
                XSelectionRequestEvent* r = &e.xselectionrequest;
                XEvent reply;
                memset(&reply, 0, sizeof reply);
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r->requestor;
                reply.xselection.selection = r->selection;
                reply.xselection.target = r->target;
                reply.xselection.time = r->time;
                reply.xselection.property = None;
                if (r->target == uris) {
                    XChangeProperty(d, r->requestor, r->property, uris, 8, PropModeReplace, (unsigned char*)list,
                                    (int)strlen(list));
                    reply.xselection.property = r->property;
                }
                XSendEvent(d, r->requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
                result = 0;
                goto done;
            }
        }
        usleep(50000);
    }
    fprintf(stderr, "x_helper: the drop was not finished\n");
done:
    free(list);
    XDestroyWindow(d, source);
    XSync(d, False);
    return result;
}

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    for (int tries = 0; !d && tries < 100; ++tries) {  /* a server just started, or resetting */
        usleep(50000);
        d = XOpenDisplay(NULL);
    }
    if (!d) {
        fprintf(stderr, "x_helper: no display\n");
        return 1;
    }
    int status = 2;
    if (argc == 2 && strcmp(argv[1], "hold") == 0) {
        printf("ready\n");
        fflush(stdout);
        XEvent e;
        for (;;) XNextEvent(d, &e); /* until the server goes: Xlib then ends the process */
    }
    if (argc == 2 && strcmp(argv[1], "wm") == 0) window_manager(d);
    else if (argc == 3 && strcmp(argv[1], "close") == 0) status = close_window(d, window_arg(argv[2]));
    else if (argc == 3 && strcmp(argv[1], "state") == 0) status = print_state(d, window_arg(argv[2]));
    else if (argc == 4 && strcmp(argv[1], "grab") == 0) status = grab(d, window_arg(argv[2]), argv[3]);
    else if (argc == 4 && strcmp(argv[1], "compare") == 0) status = compare(d, window_arg(argv[2]), argv[3]);
    else if (argc >= 4 && strcmp(argv[1], "drop") == 0) status = drop_files(d, window_arg(argv[2]), argc - 3, argv + 3);
    else fprintf(stderr, "usage: x_helper close|state WINDOW | grab|compare WINDOW FILE | drop WINDOW FILE... | hold | wm\n");
    XCloseDisplay(d);
    return status;
}
