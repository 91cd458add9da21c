/*
 * Turns the raw query strings of the remote-control endpoints into typed values and checks the
 * control token. QueryParams splits and decodes the pairs, and parse_whole_number reads a number
 * that saturates instead of overflowing. parse_control_query and parse_family_query combine the
 * two into a ControlQuery or a FamilyQuery, with the family value clamped here. clamp_transpose
 * and token_accepted stand alone for the caller to apply.
 */
#include "server/remote_commands.h"

#include <httplib.h>

#include <algorithm>

namespace tolvo {
namespace {

// The cap for parsed magnitudes is 10^18, so a further digit step cannot overflow long long.
constexpr long long SATURATION = 1'000'000'000'000'000'000LL;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string decode(std::string_view s) { return httplib::detail::decode_url(std::string(s), true); }

}  // namespace

QueryParams::QueryParams(std::string_view raw) {
    while (!raw.empty()) {
        const std::size_t amp = raw.find('&');
        const std::string_view pair = raw.substr(0, amp);
        // An empty pair, from "&&" or a trailing "&", is skipped. A name with no "=" gets an empty
        // value, which get then treats as absent.
        raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            pairs_.emplace_back(decode(pair), std::string());
        } else {
            pairs_.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
    }
}

std::optional<std::string> QueryParams::get(std::string_view name) const {
    for (const auto& [key, value] : pairs_) {
        if (key == name && !value.empty()) return value;
    }
    return std::nullopt;
}

std::optional<long long> parse_whole_number(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long magnitude = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Once the magnitude passes 10^17, the next digit saturates; otherwise min caps it at
        // 10^18. So "99999999999999999999" parses as 10^18, and with a leading "-" as -10^18.
        magnitude = magnitude > SATURATION / 10 ? SATURATION
                                                : std::min(SATURATION, magnitude * 10 + (c - '0'));
    }
    return negative ? -magnitude : magnitude;
}

std::optional<ControlCommand> control_command_named(std::string_view cmd) {
    if (cmd == "play") return ControlCommand::play;
    if (cmd == "stop") return ControlCommand::stop;
    if (cmd == "next") return ControlCommand::next;
    if (cmd == "trans_up") return ControlCommand::trans_up;
    if (cmd == "trans_down") return ControlCommand::trans_down;
    if (cmd == "trans_set") return ControlCommand::trans_set;
    if (cmd == "tempo_up") return ControlCommand::tempo_up;
    if (cmd == "tempo_down") return ControlCommand::tempo_down;
    if (cmd == "tempo_set") return ControlCommand::tempo_set;
    return std::nullopt;
}

ControlQuery parse_control_query(std::string_view raw_query) {
    const QueryParams params(raw_query);
    ControlQuery q;
    q.token = params.get("token").value_or("");
    q.cmd = params.get("cmd").value_or("");
    if (const auto v = params.get("value")) {
        const std::optional<long long> n = parse_whole_number(*v);
        // An unreadable value such as "1.5" leaves value 0 with has_value false; "7" gives 7 and
        // true.
        q.value = n.value_or(0);
        q.has_value = n.has_value();
    }
    return q;
}

FamilyQuery parse_family_query(std::string_view raw_query) {
    const QueryParams params(raw_query);
    FamilyQuery q;
    q.token = params.get("token").value_or("");
    // An absent value means 127, and an absent family stays -1. An unreadable one sets bad_params
    // but keeps those defaults.
    long long value = 127;
    if (const auto f = params.get("family")) {
        const auto n = parse_whole_number(*f);
        if (n) {
            q.family = *n;
        } else {
            q.bad_params = true;
        }
    }
    if (const auto v = params.get("value")) {
        const auto n = parse_whole_number(*v);
        if (n) {
            value = *n;
        } else {
            q.bad_params = true;
        }
    }
    // value=300 becomes 127, and value=-5 becomes 0.
    q.value = static_cast<int>(std::clamp(value, 0LL, 127LL));
    return q;
}

bool token_accepted(std::string_view configured, std::string_view given) {
    // Returning here also keeps the modulo below from dividing by zero.
    if (configured.empty()) return false;
    // Every byte of the given text is compared (against the configured token
    // repeated), so the time depends on the caller's own input only.
    unsigned diff = configured.size() == given.size() ? 0u : 1u;
    // A length mismatch has already set diff, but the loop still runs over every given byte. With
    // "abc" configured, "abcabc" fails only through that length bit.
    for (std::size_t i = 0; i < given.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i]) ^
                static_cast<unsigned char>(configured[i % configured.size()]);
    }
    return diff == 0;
}

int clamp_transpose(long long semitones) {
    // A count of 15 semitones becomes 11, and -20 becomes -11.
    return static_cast<int>(std::clamp<long long>(semitones, TRANSPOSE_MIN, TRANSPOSE_MAX));
}

}  // namespace tolvo
