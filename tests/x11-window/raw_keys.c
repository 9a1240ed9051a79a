// A bare XInput 2 client for the hotkey benchmark: selects raw key presses on the root window and
// prints "press <keycode>" for each, at once. Prints "ready" once selected.
//   tuvimo-raw-keys
#include <stdio.h>
#include <string.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  int opcode, event, error;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return 1;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)];
  memset(bits, 0, sizeof bits);
  XISetMask(bits, XI_RawKeyPress);
  XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(display, &e);
    if (e.type != GenericEvent || e.xcookie.extension != opcode || !XGetEventData(display, &e.xcookie)) continue;
    if (e.xcookie.evtype == XI_RawKeyPress) {
      printf("press %d\n", ((XIRawEvent*)e.xcookie.data)->detail);
      fflush(stdout);
    }
    XFreeEventData(display, &e.xcookie);
  }
}
