// Telling this program's own ports in the names the MIDI systems list.
#include "engine/ports/own_port_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tolvo {
namespace {

struct NameCase {
    const char* listed;
    bool own;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.listed << '"'; }

class OwnPortNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(OwnPortNames, RecognisesOnlyThisProgramsClients) {
    EXPECT_EQ(is_own_port(GetParam().listed), GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(Names, OwnPortNames,
                         ::testing::Values(
                             // JACK: "client:port"; a second client of one name gets a number.
                             NameCase{"Tolvo-in:Tolvo in", true}, NameCase{"Tolvo-out:Tolvo out", true},
                             NameCase{"Tolvo-out-01:Tolvo out", true}, NameCase{"Tolvo:TOLVO_OUT", true},
                             NameCase{"Tolvo-02:TOLVO_OUT", true},
                             // ALSA: the client and port numbers follow.
                             NameCase{"Tolvo-out:Tolvo out 130:0", true},
                             NameCase{"Tolvo:TOLVO_OUT 128:0", true},
                             // Other programs, however close their names come.
                             NameCase{"Tolvonic:out", false}, NameCase{"Tolvo-list:x", false},
                             NameCase{"Tolvo-outer:out", false}, NameCase{"Tolvo-:out", false},
                             NameCase{"Synth:Tolvo-in", false}, NameCase{"tolvo:TOLVO_OUT", false},
                             NameCase{"Tolvo", false}, NameCase{"", false}),
                         [](const auto& info) {
                             std::string name = info.param.listed;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name.empty() ? std::string("Empty") : name;
                         });

}  // namespace
}  // namespace tolvo
