// DOS names without a file system: the 8.3 rules, the aliases host names get, and the
// wildcard match of find first/next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos_names.h"

namespace {

// Checks name handling as plain text, with tables whose rows go through the same call in a loop.
// Validity takes a raw string, but aliases are asked for a whole folder at once, since the name
// one file gets depends on what its neighbours hold. Wildcard matching compares two converted
// forms, so pattern and name both go through fcb_form before fcb_match. The tests share no state.
TEST(DosNames, ValidEightThreeNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    // Length counts per part: LONGNAME1 has nine characters before the dot and MODX four after it,
    // while the punctuation row fills exactly eight and three.
    const Case cases[] = {
        {"A.MOD", true},       {"readme.txt", true},  {"X~1", true},          {"{}!#$%&'.()-", true},
        {"LONGNAME1.MOD", false}, {"A.MODX", false},   {"", false},           {".X", false},
        {"A.", false},         {"A B.MOD", false},    {"A+B.MOD", false},    {"A.B.C", false},
    };
    for (const Case& c : cases) EXPECT_EQ(dosnames::is_valid_83(c.name), c.valid) << c.name;
}

// One folder's host names, in the host's byte order, and the DOS names they get.
TEST(DosNames, AliasesForOneFolder) {
    struct Case {
        std::vector<std::string> hosts, dos;
        const char* why;
    };
    const Case cases[] = {
        {{"README.TXT", "readme.txt"}, {"README.TXT", "README~1.TXT"}, "the plain spelling keeps the name"},
        {{"My Song.mod"}, {"MYSONG~1.MOD"}, "blanks dropped, letters raised"},
        {{"a.b.c.tar.gz"}, {"ABCTAR~1.GZ"}, "inner dots dropped, the last extension kept"},
        {{"caf\xC3\xA9.mod"}, {"CAF_~1.MOD"}, "one '_' for a non-ASCII character"},
        {{"+plus.mod"}, {"_PLUS~1.MOD"}, "a character DOS refuses becomes '_'"},
        {{"longname1.mod", "longname2.mod"}, {"LONGNA~1.MOD", "LONGNA~2.MOD"}, "one prefix counts on"},
        {{"LONGNA~1.MOD", "longname9.mod"}, {"LONGNA~1.MOD", "LONGNA~2.MOD"}, "an alias never takes a real name"},
        {{"...."}, {"_~1"}, "nothing left of the name"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> dos;
        // Aliases come back in the order of the host names, so the lists compare by position.
        for (const auto& name : dosnames::short_names_of({c.hosts.begin(), c.hosts.end()})) dos.emplace_back(name.view());
        EXPECT_EQ(dos, c.dos) << c.why;
    }
}

TEST(DosNames, WildcardsMatchAsFindFirstDid) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A pattern without a dot asks for a blank extension, so "*" refuses SONG.MOD. Whatever
    // follows a star within its part is ignored, which lets S*G match SXYZ.
    const Case cases[] = {
        {"*.MOD", "SONG.MOD", true}, {"*.mod", "SONG.MOD", true}, {"*.MOD", "SONG.MO", false},
        {"?.MOD", "A.MOD", true},    {"?.MOD", "AB.MOD", false},  {"*.*", "README", true},
        {"*", "SONG", true},         {"*", "SONG.MOD", false},    {"S*G.MOD", "SXYZ.MOD", true},
        {"SONG.M?D", "SONG.MOD", true}, {"????????.???", "LONGNA~1.MOD", true}, {"..", "..", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dosnames::fcb_match(dosnames::fcb_form(c.pattern), dosnames::fcb_form(c.name)), c.match)
            << c.pattern << " " << c.name;
}

}  // namespace
