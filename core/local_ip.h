#pragma once
// The machine's address on the network that carries the default route, for
// the window title and the lyrics link. Thread: any; blocks for no network
// round trip (a UDP connect only chooses the route).

#include <string>

namespace tolvo {

// Dotted decimal IPv4 address, or "127.0.0.1" on any failure.
std::string get_local_ip() noexcept;

// The same with the address whose route is asked for; `probe_address` must be
// a dotted decimal IPv4 address.
std::string get_local_ip_via(const char* probe_address) noexcept;

}  // namespace tolvo
