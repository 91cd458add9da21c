// Runs without the tolerant key-signature rule, as a process does when the
// rule could not be installed; a separate binary because the rule, once
// installed, stays for the life of the process.
#include <gtest/gtest.h>

#include "midi/key_signature.h"
#include "midi/midi_loader.h"
#include "midi/smf_reader.h"
#include "tests/midi/loader_test_support.h"

namespace tolvo {
namespace {

using test::Bytes;
using test::SmfBuilder;

// The order inside this test matters. The strict failure must be checked before
// install_tolerant_key_signature_rule runs, because the rule cannot be removed from the process
// afterwards. The event's bytes FF 59 02 09 00 give sharps/flats 9 and mode 0, which lies outside
// the key table.
TEST(KeySignatureRule, UnknownKeyFailsUntilTheRuleIsInstalledThenDecodesAsNoKey) {
    const Bytes file =
        SmfBuilder(0, 96).track({0x00, 0xFF, 0x59, 0x02, 0x09, 0x00, 0x00, 0xFF, 0x2F, 0x00}).bytes();
    // If some earlier code in this binary had installed the rule, the strict checks below would
    // mean nothing, so the test stops here.
    ASSERT_FALSE(tolerant_key_signatures());
    try {
        read_smf(file.data(), file.size());
        FAIL() << "strict decoding accepted nine sharps";
    } catch (const MidiLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("Could not decode key with 9 flats/sharps and mode 0"),
                  std::string::npos)
            << e.what();
    }
    // Known keys decode either way.
    const Bytes g_major =
        SmfBuilder(0, 96).track({0x00, 0xFF, 0x59, 0x02, 0x01, 0x00, 0x00, 0xFF, 0x2F, 0x00}).bytes();
    // Sharps/flats 1 with mode 0 decodes to "G", and tracks[0][0] is that key event.
    EXPECT_STREQ(key_signature_name(read_smf(g_major.data(), g_major.size())->tracks[0][0].msg.value), "G");

    test::LogCapture log;
    // Installing the rule must write exactly one line to the sink, beginning with "[MIDI] " and
    // mentioning "no key"; rfind with position 0 tests for the prefix.
    install_tolerant_key_signature_rule(log.sink());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("[MIDI] ", 0), 0u);
    EXPECT_NE(log.lines[0].find("no key"), std::string::npos);

    const auto f = read_smf(file.data(), file.size());
    EXPECT_EQ(f->tracks[0][0].msg.value, KEY_SIGNATURE_NO_KEY);
}

// Sharps/flats -7 to 7 in mode 0 and mode 1 make up the 30 entries. Index 30, sharps/flats of ±8,
// and modes other than 0 and 1 all fall outside the table.
TEST(KeySignatureRule, KeyTableCoversThirtyKeys) {
    EXPECT_STREQ(key_signature_name(key_signature_index(-7, 0)), "Cb");
    EXPECT_STREQ(key_signature_name(key_signature_index(0, 0)), "C");
    EXPECT_STREQ(key_signature_name(key_signature_index(7, 0)), "C#");
    EXPECT_STREQ(key_signature_name(key_signature_index(-7, 1)), "Abm");
    EXPECT_STREQ(key_signature_name(key_signature_index(0, 1)), "Am");
    EXPECT_STREQ(key_signature_name(key_signature_index(7, 1)), "A#m");
    for (const auto& [sf, mode] : {std::pair{8, 0}, {-8, 1}, {0, 2}, {0, -1}})
        EXPECT_EQ(key_signature_index(sf, mode), KEY_SIGNATURE_NO_KEY);
    EXPECT_STREQ(key_signature_name(KEY_SIGNATURE_NO_KEY), "");
    EXPECT_STREQ(key_signature_name(30), "");
}

}  // namespace
}  // namespace tolvo
