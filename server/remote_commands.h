#pragma once
// Reading the query strings of the two remote-control endpoints. Everything
// here takes untrusted text from the network and never throws on it:
// malformed percent escapes are kept as written, numbers of any length
// saturate instead of overflowing, NUL bytes are ordinary bytes.
//
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvo {

// A form-encoded query ("a=1&b=x+y"): pairs split at "&" and at the first
// "=", then decoded (percent escapes, "+" for a space).
class QueryParams {
public:
    explicit QueryParams(std::string_view raw_query);

    // The first non-empty value given for `name`: a parameter with an empty
    // value counts as absent, and of repeated ones the first counts.
    std::optional<std::string> get(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

// A whole number in decimal, with optional sign and surrounding whitespace.
// Values beyond +-10^18 saturate there: every caller clamps to a small range.
std::optional<long long> parse_whole_number(std::string_view text);

enum class ControlCommand { play, stop, next, trans_up, trans_down, trans_set, tempo_up, tempo_down, tempo_set };

std::optional<ControlCommand> control_command_named(std::string_view cmd);

struct ControlQuery {
    std::string token;  // "" when absent
    std::string cmd;    // "" when absent
    long long value = 0;  // for trans_set; a missing or unreadable value is 0
    bool has_value = false;  // a readable value was given (tempo_set without one means 100)
};

ControlQuery parse_control_query(std::string_view raw_query);

struct FamilyQuery {
    std::string token;
    bool bad_params = false;  // `family` or `value` given but not a whole number
    long long family = -1;    // only 0..7 names a family
    int value = 127;          // clamped to 0..127
};

FamilyQuery parse_family_query(std::string_view raw_query);

// Whether `given` is the configured control token. An empty configured token
// accepts nothing. The comparison takes the same time wherever the first
// difference lies, so response times do not reveal the token.
bool token_accepted(std::string_view configured, std::string_view given);

constexpr int TRANSPOSE_MIN = -11;
constexpr int TRANSPOSE_MAX = 11;

int clamp_transpose(long long semitones);

constexpr int TEMPO_STEP_PERCENT = 1;
constexpr int TEMPO_DEFAULT_PERCENT = 100;

}  // namespace tolvo
