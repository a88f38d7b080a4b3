/* The smallest host: an X11 window, one control object, a movie played on
 * the stereo display for five seconds.
 *   cc minimal_host.c $(pkg-config --cflags --libs velmora) -lX11
 *   ./a.out movie.mp4 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>
#include <velmora/velmora.h>

/* UTF-8 to NUL-terminated UTF-16 (input assumed valid); false if it does not fit. */
static int ToUtf16(const char* in, VelmoraChar* out, size_t capacity) {
  const unsigned char* s = (const unsigned char*)in;
  size_t n = 0;
  while (*s) {
    unsigned long c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more ? 0x3F >> more : 0x7F;
    while (more-- > 0 && (*s & 0xC0) == 0x80) c = (c << 6) | (*s++ & 0x3F);
    if (n + 3 > capacity) return 0;
    if (c >= 0x10000) {
      out[n++] = (VelmoraChar)(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = (VelmoraChar)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = (VelmoraChar)c;
    }
  }
  out[n] = 0;
  return 1;
}

int main(int argc, char** argv) {
  VelmoraChar path[4096];
  if (argc != 2 || !ToUtf16(argv[1], path, sizeof path / sizeof path[0])) {
    fprintf(stderr, "usage: %s MOVIE\n", argv[0]);
    return 2;
  }
  XInitThreads(); /* the library draws from its own threads */
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the X display\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 360, 0, 0, 0);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
  }

  VelmoraHandle player = VelmoraCreateNew((VelmoraWindow)window);
  VelmoraStereoStart(player);
  VelmoraPlayerOpen(player, path);
  int opened = VelmoraPlayerIsOpened(player);
  if (opened) {
    VelmoraPlayerPlay(player);
    sleep(5);
    printf("played to %lld ms of %lld ms at %d Hz\n",
           (long long)VelmoraPlayerGetCurrentPlayingTime(player),
           (long long)VelmoraPlayerGetDuration(player), VelmoraStereoGetFrequency(player));
  } else {
    fprintf(stderr, "cannot play %s\n", argv[1]);
  }
  VelmoraDispose(player); /* stops the display, closes the movie */
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return opened ? 0 : 1;
}
