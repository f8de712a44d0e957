// The seam through which a front end words the libraries' texts in its user's language: English
// without a translator, the translator's words with one, placeholders filled once.

#include <gtest/gtest.h>

#include "ostrel/Translatable.h"

namespace ostrel {
namespace {

TEST(Translatable, FillsEachPlaceholderOnceAndLeavesTheRest) {
    struct Case {
        const char* text;
        std::initializer_list<std::string_view> args;
        std::int64_t count;
        const char* expected;
    };
    const Case cases[] = {
        {"%1 of %2", {"2", "3 items"}, -1, "2 of 3 items"},
        {"%2 before %1", {"a", "b"}, -1, "b before a"},
        // A value that holds a placeholder is text, not a place to fill again.
        {"%1 and %2", {"50%2", "x"}, -1, "50%2 and x"},
        {"%n item(s) in %1", {"~/a"}, 7, "7 item(s) in ~/a"},
        {"%n stays without a count", {}, -1, "%n stays without a count"},
        {"%3 has no value; 100%", {"a"}, -1, "%3 has no value; 100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(fillIn(c.text, c.args, c.count), c.expected) << c.text;
}

struct Asked {
    std::string context;
    std::string source;
    std::int64_t count = -2;
};
Asked asked;

std::optional<std::string> german(const char* context, const char* source, std::int64_t count) {
    asked = {context, source, count};
    if (std::string_view(source) == "%n item(s)") return count == 1 ? "%n Element" : "%n Elemente";
    if (std::string_view(source) == "%1 of %2") return "%1 von %2";
    return std::nullopt;
}

TEST(Translatable, AsksTheInstalledTranslatorAndFallsBackToEnglish) {
    const auto words2 = [] { return words("Test", "%1 of %2", {"2", "3"}); };
    const auto items = [](std::int64_t n) { return counted("Test", "%n item(s)", n, "%n item", "%n items"); };
    EXPECT_EQ(words2(), "2 of 3");
    EXPECT_EQ(items(1), "1 item");
    EXPECT_EQ(items(4), "4 items");

    setTranslator(&german);
    EXPECT_EQ(words2(), "2 von 3");
    EXPECT_EQ(asked.context, "Test");
    EXPECT_EQ(asked.count, -1);
    EXPECT_EQ(items(1), "1 Element");
    EXPECT_EQ(items(4), "4 Elemente");
    EXPECT_EQ(asked.count, 4);
    // A text the translator does not have stays English.
    EXPECT_EQ(counted("Test", "%n day(s)", 2, "%n day", "%n days"), "2 days");
    EXPECT_EQ(words("Test", "Not available on Linux"), "Not available on Linux");

    setTranslator(nullptr);
    EXPECT_EQ(words2(), "2 of 3");
    EXPECT_EQ(items(4), "4 items");
}

}  // namespace
}  // namespace ostrel
