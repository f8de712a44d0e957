// The live progress line: on a terminal it counts the scan's rules and then the clean's items on
// one line of standard error, rewritten in place; in JSON and without a terminal it never appears.

#include <gtest/gtest.h>

#include "CommandLine.h"

using namespace quillmere::test;

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

TEST_F(CommandLine, ProgressIsOneRewrittenLineOnATerminalOnly) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool terminal;
        bool shown;
    };
    for (const Row& row : {Row{"terminal", {"clean", "--demo", "--scale", "1", "--yes"}, true, true},
                           Row{"terminal, JSON", {"clean", "--demo", "--scale", "1", "--yes", "--json"}, true, false},
                           Row{"pipe", {"clean", "--demo", "--scale", "1", "--yes"}, false, false}}) {
        SCOPED_TRACE(row.name);
        Launch launch;
        launch.errorTerminal = row.terminal;
        const Result clean = run(row.args, launch);
        ASSERT_EQ(clean.status, 0) << clean.err;
        const std::string& err = clean.err;
        if (!row.shown) {
            EXPECT_EQ(err.find("Scanning:"), std::string::npos) << err;
            EXPECT_EQ(err.find("Cleaning:"), std::string::npos) << err;
            EXPECT_EQ(err.find("\033[K"), std::string::npos) << err;
            continue;
        }
        // Every drawing rewrites the line in place, and the last one is erased before the report.
        EXPECT_NE(err.find("\r\033[KScanning: 0 of "), std::string::npos) << err;
        const std::string start = "\r\033[KCleaning: 0 of ";
        const auto cleaning = err.find(start);
        ASSERT_NE(cleaning, std::string::npos) << err;
        const auto from = cleaning + start.size();
        const auto total = err.substr(from, err.find(' ', from) - from);
        EXPECT_NE(err.find("\r\033[KCleaning: " + total + " of " + total + " items, "), std::string::npos)
            << "the line counts up to every item the clean takes: " << err;
        EXPECT_GT(count(err, " freed ("), 0u) << "the line names the rule at hand: " << err;
        EXPECT_TRUE(err.ends_with("\r\033[K")) << "the line is gone once the clean ends: " << err;
        EXPECT_EQ(clean.out.find("\033[K"), std::string::npos) << "standard output never holds the line";
    }
}
