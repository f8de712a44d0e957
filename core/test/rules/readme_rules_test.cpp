// The README's rule table is made from the catalogue rows, and its rule count is the catalogue's.
// Run with QUILLMERE_UPDATE_README=1 to write the table into the README after changing a row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ostrel/Records.h"
#include "ostrel/Rules.h"

using namespace ostrel;

namespace {

// The newline is part of each marker, so the text between them is whole lines and can be compared
// with table() byte for byte.
constexpr std::string_view kBegin = "<!-- rules:begin (made from the catalogue rows: see core/test/rules/readme_rules_test.cpp) -->\n";
constexpr std::string_view kEnd = "<!-- rules:end -->\n";

std::string cell(std::string text) {
    // A "|" inside a cell would split it.
    std::string out;
    for (const char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

std::string table() {
    // Six columns; the pieces joined at the end of the loop must keep this order. The rule's id
    // and title share the first cell.
    std::string out = "| Rule | Default | Threshold | Skipped while open | Systems | What it offers |\n"
                      "| --- | --- | --- | --- | --- | --- |\n";
    const auto& names = BundleID::names();
    for (const auto& rule : Rules::all()) {
        std::vector<std::string> blockers;
        for (const auto& id : rule.blockedBy) {
            const auto it = names.find(id);
            const std::string name = it != names.end() ? it->second : id;
            // Two ids with the same display name are listed once. The linear search keeps the
            // order of blockedBy, which a sorted set would lose.
            if (std::find(blockers.begin(), blockers.end(), name) == blockers.end()) blockers.push_back(name);
        }
        std::string blocked;
        for (const auto& name : blockers) blocked += (blocked.empty() ? "" : ", ") + name;
        std::string systems;
        for (const auto system : rule.systems)
            systems += std::string(systems.empty() ? "" : ", ") + (system == OperatingSystem::Linux ? "Linux" : "macOS");
        const std::string threshold =
            rule.threshold ? std::to_string(rule.threshold->defaultDays) + " days (`" + rule.threshold->setting + "`)"
                           : "–";
        out += "| `" + rule.id + "` " + cell(rule.title) + " | " + (rule.onByDefault ? "on" : "off") + " | " +
               threshold + " | " + (blocked.empty() ? "–" : blocked) + " | " + systems + " | " + cell(rule.offers) +
               " |\n";
    }
    return out;
}

std::string countWord(std::size_t n) {
    static const char* const words[] = {"zero",      "one",       "two",      "three",    "four",     "five",
                                        "six",       "seven",     "eight",    "nine",     "ten",      "eleven",
                                        "twelve",    "thirteen",  "fourteen", "fifteen",  "sixteen",  "seventeen",
                                        "eighteen",  "nineteen",  "twenty"};
    static const char* const tens[] = {"", "", "twenty", "thirty", "forty", "fifty"};
    if (n < std::size(words)) return words[n];
    // Only 21 to 59 get here, so the two empty entries of tens are not read. 37 gives tens[3] and
    // words[7], "thirty-seven"; 30 has no remainder and stays "thirty". From 60 up digits are
    // used, because tens ends at fifty.
    if (n < 60) return std::string(tens[n / 10]) + (n % 10 ? std::string("-") + words[n % 10] : "");
    return std::to_string(n);
}

}  // namespace

TEST(ReadmeRules, TheTableAndTheCountAreTheCatalogues) {
    const std::string path = std::string(QUILLMERE_SOURCE_DIR) + "/README.md";
    // Binary mode here and in the write below keeps line endings untouched, so a rewrite changes
    // nothing outside the table.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string readme = buffer.str();

    const auto begin = readme.find(kBegin);
    const auto end = readme.find(kEnd);
    ASSERT_NE(begin, std::string::npos) << "the README has no rules:begin marker";
    ASSERT_NE(end, std::string::npos) << "the README has no rules:end marker";
    // This also keeps the subtraction below from wrapping: kEnd cannot start inside kBegin, so an
    // end after begin lies at or past begin + kBegin.size().
    ASSERT_LT(begin, end);
    const std::string shown = readme.substr(begin + kBegin.size(), end - begin - kBegin.size());
    const std::string expected = table();
    // Only the variable's presence counts, so even "0" turns writing on. A README that already
    // matches is not rewritten and goes on to the checks below.
    if (shown != expected && std::getenv("QUILLMERE_UPDATE_README")) {
        // Only the text between the markers is replaced; both markers stay, so the next run finds
        // them again.
        readme.replace(begin + kBegin.size(), shown.size(), expected);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << readme;
        SUCCEED() << "README rule table written";
        return;
    }
    EXPECT_EQ(shown, expected) << "the README's rule table differs from the catalogue rows; run this test with "
                                  "QUILLMERE_UPDATE_README=1 to write it";

    // The count stands in the README's prose, outside the markers, and is edited by hand. With 37
    // rules the two phrases must read "the thirty-seven rules" and "all thirty-seven are
    // available".
    const std::string word = countWord(Rules::all().size());
    EXPECT_NE(readme.find("# the " + word + " rules, on/off"), std::string::npos) << word;
    EXPECT_NE(readme.find("all " + word + " are available"), std::string::npos) << word;
}
