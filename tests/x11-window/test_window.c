// A window of known pixels for the capture tests: 32 × 32 blocks whose colour follows from the
// block's column and row (see pattern_pixel). Prints its window id, then serves exposures until it
// is killed (which destroys the window). An empty TITLE sets no name; "icon" gives the window a
// 16 x 16 icon, red over blue (_NET_WM_ICON), "icon=RRGGBB" the same with another top colour;
// "on-input" makes the window only once a line arrives on standard input; "fill=RRGGBB" paints
// the whole window that colour instead of the blocks; "slow-paint" answers each exposure 100 ms
// late, as a busy client does.
//   tuvimo-test-window WIDTH HEIGHT TITLE [override-redirect] [icon|icon=RRGGBB] [on-input] [fill=RRGGBB]
//                      [slow-paint]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

static uint32_t pattern_pixel(uint32_t x, uint32_t y) {
  const uint32_t bx = x / 32, by = y / 32;
  const uint32_t r = (bx * 53 + by * 17) & 0xFF, g = (bx * 29 + by * 71) & 0xFF, b = (bx * 97 + by * 13 + 40) & 0xFF;
  return r << 16 | g << 8 | b;
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT TITLE [override-redirect] [icon|icon=RRGGBB] [on-input] [fill=RRGGBB] [slow-paint]\n",
            argv[0]);
    return 2;
  }
  const uint16_t width = (uint16_t)atoi(argv[1]), height = (uint16_t)atoi(argv[2]);
  const char* title = argv[3];
  int override = 0, icon = 0, on_input = 0, filled = 0, slow = 0;
  uint32_t icon_top = 0xFF0000u, fill = 0;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "override-redirect") == 0) override = 1;
    if (strcmp(argv[i], "icon") == 0) icon = 1;
    if (strncmp(argv[i], "icon=", 5) == 0) {
      icon = 1;
      icon_top = (uint32_t)strtoul(argv[i] + 5, NULL, 16) & 0xFFFFFFu;
    }
    if (strcmp(argv[i], "on-input") == 0) on_input = 1;
    if (strcmp(argv[i], "slow-paint") == 0) slow = 1;
    if (strncmp(argv[i], "fill=", 5) == 0) {
      filled = 1;
      fill = (uint32_t)strtoul(argv[i] + 5, NULL, 16) & 0xFFFFFFu;
    }
  }
  if (on_input) {
    char line[16];
    if (!fgets(line, sizeof line, stdin)) return 1;
  }
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, (uint32_t)override, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, screen->root_depth, w, screen->root, 10, 10, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  if (*title) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, (uint32_t)strlen(title), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        (uint32_t)strlen(title), title);
  }
  if (icon) {
    // Width, height, then ARGB rows: the top half opaque in the top colour, the bottom half opaque blue.
    uint32_t data[2 + 16 * 16] = {16, 16};
    for (uint32_t i = 0; i < 16 * 16; ++i) data[2 + i] = i < 16 * 8 ? 0xFF000000u | icon_top : 0xFF0000FFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        (uint32_t)(sizeof data / 4), data);
  }
  const uint32_t pid = (uint32_t)getpid();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, NULL);
  // Rows of 32-bit pixels, sent in bands that fit a request.
  uint32_t* pixels = malloc((size_t)width * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[(size_t)y * width + x] = filled ? fill : pattern_pixel(x, y);
  xcb_map_window(c, w);
  xcb_flush(c);
  printf("%u\n", w);
  fflush(stdout);
  const uint32_t band = 64;
  xcb_generic_event_t* e;
  while ((e = xcb_wait_for_event(c))) {
    if ((e->response_type & 0x7F) == XCB_EXPOSE) {
      if (slow) usleep(100000);
      for (uint32_t y = 0; y < height; y += band) {
        const uint32_t rows = y + band > height ? height - y : band;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, width, (uint16_t)rows, 0, (int16_t)y, 0, screen->root_depth,
                      width * rows * 4, (const uint8_t*)(pixels + (size_t)y * width));
      }
      xcb_flush(c);
    }
    free(e);
  }
  return 0;
}
