/*
 * Recognises this program's own ports in a port list by matching the start of the listed name
 * against the three client names. A name matches as the client followed by ":", or as JACK's
 * numbered variant, the client, "-", digits and ":".
 */
#include "engine/ports/own_port_names.h"

#include <cctype>
#include <string_view>

namespace tolvo {

namespace {

// `client` + ":" or `client` + "-" + digits + ":" at the start of `listed`.
bool starts_with_client(std::string_view listed, std::string_view client) {
    // "Tolvo-out-01:x" against "Tolvo" leaves "-out-01:x"; 'o' is not a digit, so that client does
    // not match, while against "Tolvo-out" the rest ":x" matches.
    if (listed.substr(0, client.size()) != client) return false;
    std::string_view rest = listed.substr(client.size());
    if (!rest.empty() && rest.front() == '-') {
        std::size_t digits = 1;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
        // A dash with no digits after it belongs to some other client name.
        if (digits == 1) return false;
        rest = rest.substr(digits);
    }
    return !rest.empty() && rest.front() == ':';
}

}  // namespace

bool is_own_port(const std::string& listed) {
    for (const char* client : {OWN_INPUT_CLIENT, OWN_OUTPUT_CLIENT, OWN_VIRTUAL_CLIENT})
        if (starts_with_client(listed, client)) return true;
    return false;
}

}  // namespace tolvo
