/* Watches a rectangle of the X screen from outside the program being measured: starts the
 * program, then reads the rectangle's pixels from the X server over and over (shared memory,
 * a pause of a millisecond between reads) and reports when it first shows what a reference
 * picture of the same rectangle shows. Both sides of a comparison are measured by the same
 * watcher in the same way, so neither side's own clock or paint notification is trusted.
 *
 *   paintwatch capture X Y W H SECONDS OUT -- COMMAND [ARG...]
 *       starts COMMAND, waits SECONDS, writes the rectangle to OUT (a binary PGM), ends COMMAND
 *       and prints "dark=N light=M", the counts of the pixels matches() looks at
 *   paintwatch watch X Y W H REFERENCE TIMEOUT -- COMMAND [ARG...]
 *       starts COMMAND and prints, in milliseconds since just before it was started,
 *       "changed=T1 painted=T2 every=P": T1 when the rectangle first differed from what it
 *       showed before the start, T2 when it first matched REFERENCE (see matches()), P the mean
 *       time between two reads of the screen; ends COMMAND.
 *       Exit status 1 when the reference was not matched within TIMEOUT seconds. With
 *       PAINTWATCH_FRAMES=FOLDER every picture of the rectangle that differs from the one before
 *       is written there, named by its time, to see what was on the screen until the match.
 *
 * The program is started in a process group of its own and ended with SIGTERM (SIGKILL a second
 * later if it is still there).
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void pauseMs(double ms)
{
    struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

typedef struct {
    Display *display;
    XImage *image;
    XShmSegmentInfo shm;
    int x, y, w, h;
} Grabber;

static void openGrabber(Grabber *g, int x, int y, int w, int h)
{
    g->display = XOpenDisplay(NULL);
    if (!g->display || !XShmQueryExtension(g->display)) {
        fprintf(stderr, "paintwatch: no X display with shared memory (DISPLAY=%s)\n", getenv("DISPLAY"));
        exit(2);
    }
    int screen = DefaultScreen(g->display);
    g->x = x, g->y = y, g->w = w, g->h = h;
    g->image = XShmCreateImage(g->display, DefaultVisual(g->display, screen), DefaultDepth(g->display, screen),
                               ZPixmap, NULL, &g->shm, w, h);
    g->shm.shmid = shmget(IPC_PRIVATE, g->image->bytes_per_line * h, IPC_CREAT | 0600);
    g->shm.shmaddr = g->image->data = shmat(g->shm.shmid, NULL, 0);
    g->shm.readOnly = False;
    XShmAttach(g->display, &g->shm);
    XSync(g->display, False);
    shmctl(g->shm.shmid, IPC_RMID, NULL);
}

static void grab(Grabber *g)
{
    XShmGetImage(g->display, DefaultRootWindow(g->display), g->image, g->x, g->y, AllPlanes);
}

/* Grey level of one pixel, 0..255. */
static int grey(const Grabber *g, int x, int y)
{
    unsigned long p = XGetPixel(g->image, x, y);
    int r = (p >> 16) & 0xff, gr = (p >> 8) & 0xff, b = p & 0xff;
    return (r * 30 + gr * 59 + b * 11) / 100;
}

static unsigned char *snapshot(const Grabber *g)
{
    unsigned char *s = malloc((size_t)g->w * g->h);
    for (int y = 0; y < g->h; ++y)
        for (int x = 0; x < g->w; ++x)
            s[y * g->w + x] = (unsigned char)grey(g, x, y);
    return s;
}

static int differs(const Grabber *g, const unsigned char *before)
{
    for (int y = 0; y < g->h; ++y)
        for (int x = 0; x < g->w; ++x)
            if (abs(grey(g, x, y) - before[y * g->w + x]) > 40)
                return 1;
    return 0;
}

/* The rectangle shows the reference when at least 90 % of the reference's dark pixels (the
 * text) are dark now and at least 90 % of its light pixels (the cells' background) are light
 * now. An empty grid fails the first half, a desktop or a window not drawn yet the second. */
static int matches(const Grabber *g, const unsigned char *ref)
{
    long dark = 0, darkHit = 0, light = 0, lightHit = 0;
    for (int y = 0; y < g->h; ++y)
        for (int x = 0; x < g->w; ++x) {
            int r = ref[y * g->w + x];
            if (r < 110) {
                ++dark;
                darkHit += grey(g, x, y) < 150;
            } else if (r > 200) {
                ++light;
                lightHit += grey(g, x, y) > 160;
            }
        }
    return dark > 0 && light > 0 && darkHit * 10 >= dark * 9 && lightHit * 10 >= light * 9;
}

static pid_t start(char **argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execvp(argv[0], argv);
        perror("paintwatch: exec");
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

static void end(pid_t pid)
{
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid)
            return;
        pauseMs(10);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

static void writePpm(const char *path, const Grabber *g)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        perror(path);
        exit(2);
    }
    fprintf(f, "P5\n%d %d\n255\n", g->w, g->h);
    unsigned char *s = snapshot(g);
    fwrite(s, 1, (size_t)g->w * g->h, f);
    free(s);
    fclose(f);
}

static unsigned char *readPpm(const char *path, int w, int h)
{
    FILE *f = fopen(path, "rb");
    int fw, fh, max;
    if (!f || fscanf(f, "P5 %d %d %d", &fw, &fh, &max) != 3 || fw != w || fh != h) {
        fprintf(stderr, "paintwatch: %s is not a %dx%d reference\n", path, w, h);
        exit(2);
    }
    fgetc(f);
    unsigned char *s = malloc((size_t)w * h);
    if (fread(s, 1, (size_t)w * h, f) != (size_t)w * h) {
        fprintf(stderr, "paintwatch: %s is short\n", path);
        exit(2);
    }
    fclose(f);
    return s;
}

int main(int argc, char **argv)
{
    if (argc < 10 || strcmp(argv[8], "--") != 0) {
        fprintf(stderr, "usage: paintwatch capture|watch X Y W H SECONDS OUT|REFERENCE TIMEOUT -- COMMAND...\n"
                        "(capture: X Y W H SECONDS OUT; watch: X Y W H REFERENCE TIMEOUT)\n");
        return 2;
    }
    const int capture = strcmp(argv[1], "capture") == 0;
    Grabber g;
    openGrabber(&g, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    char **command = argv + 9;
    if (capture) {
        pid_t pid = start(command);
        pauseMs(atof(argv[6]) * 1000);
        grab(&g);
        writePpm(argv[7], &g);
        end(pid);
        unsigned char *s = snapshot(&g);
        long dark = 0, light = 0;
        for (long i = 0; i < (long)g.w * g.h; ++i) {
            dark += s[i] < 110;
            light += s[i] > 200;
        }
        printf("dark=%ld light=%ld\n", dark, light);
        return 0;
    }
    unsigned char *ref = readPpm(argv[6], g.w, g.h);
    const double timeout = atof(argv[7]) * 1000;
    grab(&g);
    unsigned char *before = snapshot(&g);
    double changed = -1, painted = -1;
    long reads = 0;
    const double t0 = nowMs();
    const char *frames = getenv("PAINTWATCH_FRAMES");
    unsigned char *last = snapshot(&g);
    pid_t pid = start(command);
    for (;;) {
        grab(&g);
        ++reads;
        const double t = nowMs() - t0;
        if (changed < 0 && differs(&g, before))
            changed = t;
        if (frames && differs(&g, last)) {
            char path[4096];
            snprintf(path, sizeof path, "%s/%08.1f.pgm", frames, t);
            writePpm(path, &g);
            free(last);
            last = snapshot(&g);
        }
        if (matches(&g, ref)) {
            painted = t;
            break;
        }
        if (t > timeout)
            break;
        pauseMs(1);
    }
    end(pid);
    printf("changed=%.1f painted=%.1f every=%.2f\n", changed, painted, (nowMs() - t0) / reads);
    return painted < 0;
}
