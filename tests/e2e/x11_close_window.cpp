// Lists the shown top-level windows of a process on the X display, and
// closes one the way a window manager does when the user clicks its close
// button: a WM_DELETE_WINDOW message, which the program may handle (save,
// stop, clean up) before it goes. No window manager runs on the test display, so
// the test plays its part.
//
//   x11_close_window PID           prints "ID TITLE" per shown window of PID
//                                  (bottom to top), exit 0; exit 1 while the
//                                  process shows none
//   x11_close_window --close ID    asks the window ID to close
// Exit 2: the display cannot be opened (or a usage error).

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a property, empty when it is missing.
std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 64), nullptr));
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

std::string text_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
    if (!r || r->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "--close") == 0;
    if (argc != 2 && !close) {
        std::fprintf(stderr, "usage: x11_close_window PID | x11_close_window --close WINDOW_ID\n");
        return 2;
    }
    const auto number = static_cast<std::uint32_t>(std::strtoul(argv[argc - 1], nullptr, 0));

    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "x11_close_window: cannot open the display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t net_wm_pid = atom(c, "_NET_WM_PID");
    const xcb_atom_t wm_protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t wm_delete = atom(c, "WM_DELETE_WINDOW");
    const xcb_atom_t net_wm_name = atom(c, "_NET_WM_NAME");

    if (close) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = number;
        event.type = wm_protocols;
        event.data.data32[0] = wm_delete;
        event.data.data32[1] = XCB_CURRENT_TIME;
        Reply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_send_event_checked(c, 0, number, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event))));
        const bool sent = !error;
        xcb_disconnect(c);
        return sent ? 0 : 1;
    }

    // Without a window manager top-level windows are the root's children,
    // listed from the bottom of the stack up: a dialog over the window comes
    // after it.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
    int shown = 0;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t w = children[i];
            const auto pids = cardinals(c, w, net_wm_pid, XCB_ATOM_CARDINAL);
            if (pids.empty() || pids[0] != number || !viewable(c, w)) continue;
            bool closable = false;
            for (std::uint32_t p : cardinals(c, w, wm_protocols, XCB_ATOM_ATOM)) closable = closable || p == wm_delete;
            if (!closable) continue;
            std::printf("0x%08x %s\n", w, text_property(c, w, net_wm_name).c_str());
            ++shown;
        }
    }
    xcb_disconnect(c);
    return shown > 0 ? 0 : 1;
}
