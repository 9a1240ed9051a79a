// A scene for the capture benchmarks. "full" repaints every pixel each frame: a grid of 32 × 32
// cells whose colours move with the frame number, and along the top row the frame number itself,
// 24 bits as 32 × 32 cells (white for a set bit, most significant first), so a reader of the
// captured frames can tell which frame it holds. "still" paints once and then only on exposure.
// FPS 0 paints as fast as the server takes it. The window sits at (0, 0) without decoration
// unless "managed" is given. Prints the window id, then "frame N" once a second; with "stamps",
// also "stamp N MS BEGAN" for every frame painted (N its counter, MS the wall clock in milliseconds
// once the server has taken it, BEGAN when its painting began), so a reader of the counter can tell
// how old a frame is, and a capture whether it read the window while it was being painted.
//   tuvimo-capture-scene WIDTH HEIGHT FPS full|still [managed] [stamps]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

enum { CELL = 32, COUNTER_BITS = 24 };

static uint32_t cell_colour(uint32_t cx, uint32_t cy, uint32_t frame) {
  const uint32_t r = (cx * 37 + frame * 7) & 0xFF, g = (cy * 53 + frame * 3) & 0xFF, b = (cx * 11 + cy * 29 + frame * 5) & 0xFF;
  return r << 16 | g << 8 | b;
}

static void fill(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, uint32_t colour, int16_t x, int16_t y, uint16_t width,
                 uint16_t height) {
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  const xcb_rectangle_t rect = {x, y, width, height};
  xcb_poly_fill_rectangle(c, w, gc, 1, &rect);
}

static void paint(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, uint32_t width, uint32_t height, uint32_t frame) {
  for (uint32_t cy = 0; cy * CELL < height; ++cy)
    for (uint32_t cx = 0; cx * CELL < width; ++cx) {
      if (cy == 0 && cx < COUNTER_BITS) continue;
      fill(c, w, gc, cell_colour(cx, cy, frame), (int16_t)(cx * CELL), (int16_t)(cy * CELL), CELL, CELL);
    }
  for (uint32_t bit = 0; bit < COUNTER_BITS; ++bit) {
    const int set = (frame >> (COUNTER_BITS - 1 - bit)) & 1;
    fill(c, w, gc, set ? 0xFFFFFF : 0x000000, (int16_t)(bit * CELL), 0, CELL, CELL);
  }
}

static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
  const double fps = atof(argv[3]);
  const int full = strcmp(argv[4], "full") == 0;
  int managed = 0, stamps = 0;
  for (int i = 5; i < argc; ++i) {
    if (strcmp(argv[i], "managed") == 0) managed = 1;
    if (strcmp(argv[i], "stamps") == 0) stamps = 1;
  }
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, (uint32_t)!managed, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, screen->root_depth, w, screen->root, 0, 0, (uint16_t)width, (uint16_t)height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const char* title = full ? "Capture scene (full change)" : "Capture scene (still)";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, (uint32_t)strlen(title), title);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, NULL);
  xcb_map_window(c, w);
  xcb_flush(c);
  printf("%u\n", w);
  fflush(stdout);

  uint32_t frame = 0;
  double next = seconds_now(), report = next + 1;
  for (;;) {
    xcb_generic_event_t* e;
    int exposed = 0;
    while ((e = full ? xcb_poll_for_event(c) : xcb_wait_for_event(c))) {
      if ((e->response_type & 0x7F) == XCB_EXPOSE) exposed = 1;
      free(e);
      if (!full) break;
    }
    if (xcb_connection_has_error(c)) return 0;
    if (!full) {
      if (exposed) {
        paint(c, w, gc, width, height, 0);
        xcb_flush(c);
      }
      continue;
    }
    struct timespec began;
    clock_gettime(CLOCK_REALTIME, &began);
    paint(c, w, gc, width, height, frame++);
    // A round trip per frame keeps the server's queue from growing without bound.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    if (stamps) {
      struct timespec wall;
      clock_gettime(CLOCK_REALTIME, &wall);
      printf("stamp %u %.3f %.3f\n", frame - 1, (double)wall.tv_sec * 1e3 + (double)wall.tv_nsec / 1e6,
             (double)began.tv_sec * 1e3 + (double)began.tv_nsec / 1e6);
      fflush(stdout);
    }
    const double now = seconds_now();
    if (now >= report) {
      printf("frame %u\n", frame);
      fflush(stdout);
      report = now + 1;
    }
    if (fps > 0) {
      next += 1.0 / fps;
      if (next > now) {
        const double wait = next - now;
        struct timespec t = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
        nanosleep(&t, NULL);
      } else {
        next = now;
      }
    }
  }
}
