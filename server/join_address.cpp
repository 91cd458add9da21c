/*
 * Builds the two join addresses from host and port, with the token passed through a
 * percent-encoder that leaves only unreserved characters (letters, digits and -._~) as they are.
 */
#include "server/join_address.h"

namespace tolvo {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string percent_encoded(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            // Each other byte becomes "%" and two uppercase hex digits, so a space gives "%20" and
            // multi-byte UTF-8 is encoded one byte at a time.
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string viewer_address(const std::string& host, int port) {
    return "http://" + host + ':' + std::to_string(port) + '/';
}

std::string remote_control_address(const std::string& host, int port, const std::string& token) {
    return viewer_address(host, port) + "?token=" + percent_encoded(token);
}

}  // namespace tolvo
