// The one pair for "~": shortening for display and storage, expanding for use.

#include <gtest/gtest.h>

#include "ostrel/Exclusions.h"
#include "ostrel/HomePath.h"

using namespace ostrel;

// The home must match whole path components: "/home/annex/x" begins with the text "/home/ann" but
// stays as it is. With "/" or an empty home nothing is shortened.
TEST(HomePath, ShortenAndExpandTable) {
    struct Row {
        const char* path;
        const char* home;
        const char* shortened;
    };
    const Row rows[] = {
        {"/home/ann", "/home/ann", "~"},
        {"/home/ann/x", "/home/ann", "~/x"},
        {"/home/ann/x", "/home/ann/", "~/x"},
        {"/home/annex/x", "/home/ann", "/home/annex/x"},
        {"/home", "/home/ann", "/home"},
        {"/etc/x", "/", "/etc/x"},
        {"/etc/x", "", "/etc/x"},
        {"/home/ann/caf\xe9", "/home/ann", "~/caf\xe9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " in " + row.home);
        EXPECT_EQ(shortenHome(row.path, row.home), row.shortened);
        const std::string home = row.home;
        if (!home.empty() && home != "/") {
            // Expanding gives back the original path, also for the row whose home ends in a slash
            // and for the name with a byte that is not valid UTF-8.
            EXPECT_EQ(expandHome(row.shortened, "/home/ann").lexically_normal(), std::filesystem::path(row.path));
        }
    }
    // Without a home the result is an empty path; joining the rest to nothing could otherwise name
    // "/x".
    EXPECT_EQ(expandHome("~", ""), std::filesystem::path());
    EXPECT_EQ(expandHome("~/x", ""), std::filesystem::path());
    // Only "~" alone or before a slash means the home.
    EXPECT_EQ(expandHome("~x", "/home/ann"), std::filesystem::path("~x"));
}

// Entries are compared by the place they name, never by their text.
TEST(HomePath, ExclusionEntriesCompareByPlace) {
    const std::filesystem::path home = "/home/ann";
    EXPECT_EQ(pathEntry("/home/ann/a/../b/", home), "~/b");
    EXPECT_EQ(pathEntry("~/b//c/.", home), "~/b/c");
    EXPECT_EQ(pathEntry("~/..", home), "~");
    EXPECT_EQ(pathEntry("/opt//x/", home), "/opt/x");
    EXPECT_EQ(pathEntry("//", home), "/");
    EXPECT_EQ(pathEntry("//opt/x", home), "/opt/x");
    EXPECT_EQ(pathEntry("/home/ann/x", ""), "/home/ann/x");
    EXPECT_TRUE(samePlace("~/b", "/home/ann/b/", home));
    EXPECT_TRUE(samePlace("~/b/../c", "~/c", home));
    EXPECT_FALSE(samePlace("~/b", "~/c", home));
    EXPECT_FALSE(samePlace("~/b", "~/c", "")) << "without a home, entries compare as written";
    EXPECT_TRUE(samePlace("~/b/", "~/b", ""));
    // The names differ in one byte that is invalid UTF-8 in both; replacing such bytes before
    // comparing would make them equal.
    EXPECT_FALSE(samePlace("~/caf\xe9", "~/caf\xe8", home));
}
