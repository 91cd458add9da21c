#pragma once
// The addresses a tablet opens to join the lyrics page: the plain one, which
// only shows the page, and the one that carries the remote-control token and
// so lets whoever holds it start, stop and mix the show.
//
// Thread: any; no shared state.

#include <string>

namespace tolvo {

// "http://{host}:{port}/".
std::string viewer_address(const std::string& host, int port);

// The viewer address with `token` as its `token` query parameter,
// percent-encoded so the page reads back exactly the configured bytes.
std::string remote_control_address(const std::string& host, int port, const std::string& token);

}  // namespace tolvo
