// The X11 window probe, the destroy watch and the error-handler policy of the
// SDL display (see x11_window.h).
#include "platform/x11/x11_window.h"

#include <atomic>
#include <cstdlib>

namespace velmora {
namespace {

// Answers questions about a host's window over private xcb connections, and filters the
// process-wide Xlib errors by connection. The probe opens and closes a connection per call, while
// a watch keeps one open, selects structure events first and later drains them to learn of
// destruction. The error filter shares the two variables below: one names the connection to
// silence, the other keeps the handler to forward to.
std::atomic<Display*> droppedConnection{nullptr};
XErrorHandler processErrorHandler = nullptr;

int DropErrorsOfOneConnection(Display* display, XErrorEvent* error) {
  if (display == droppedConnection.load()) return 0;
  return processErrorHandler ? processErrorHandler(display, error) : 0;
}

}  // namespace

bool IsDrawableX11Window(uintptr_t window) {
  // X ids have 32 bits: without the upper bound, 0x100000005 would be cast to 5 and probe another
  // window.
  if (window == 0 || window > UINT32_MAX) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  bool drawable = false;
  if (!xcb_connection_has_error(connection)) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window)),
        &error);
    // An input-only window exists and gives a reply, but cannot be drawn on.
    drawable = reply != nullptr && reply->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    free(reply);
    free(error);
  }
  xcb_disconnect(connection);
  return drawable;
}

X11WindowWatch::X11WindowWatch(uintptr_t window) : window(static_cast<xcb_window_t>(window)) {
  connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return;
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_generic_error_t* error = xcb_request_check(
      connection,
      xcb_change_window_attributes_checked(connection, this->window, XCB_CW_EVENT_MASK, &mask));
  gone = error != nullptr;  // already gone
  free(error);
  if (gone) return;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, this->window), nullptr);
  // Without a reply root stays 0, which makes ScreenOrigin return false.
  if (geometry) root = geometry->root;
  free(geometry);
}

X11WindowWatch::~X11WindowWatch() { xcb_disconnect(connection); }

bool X11WindowWatch::Gone() {
  // A broken connection leaves the last answer standing; it does not count as destruction.
  if (gone || xcb_connection_has_error(connection)) return gone;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    // The mask strips the top bit, which marks events sent by another client.
    if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY &&
        reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window) {
      gone = true;
    }
    free(event);
  }
  return gone;
}

bool X11WindowWatch::ScreenOrigin(int32_t* x, int32_t* y) {
  if (Gone() || root == 0 || xcb_connection_has_error(connection)) return false;
  xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
  if (!reply) return false;
  *x = reply->dst_x;
  *y = reply->dst_y;
  free(reply);
  return true;
}

void InstallX11ErrorHandler() {
  static bool installed = false;
  if (installed) return;
  // Installing twice in a row would save this handler as its own predecessor, and forwarding would
  // recurse without end.
  processErrorHandler = XSetErrorHandler(&DropErrorsOfOneConnection);
  installed = true;
}

void DropX11ErrorsOf(Display* connection) { droppedConnection = connection; }

void SyncDroppedX11Errors() {
  if (Display* display = droppedConnection.load()) XSync(display, False);
}

void StopDroppingX11Errors() { droppedConnection = nullptr; }

}  // namespace velmora
