// How a path a process holds is matched to the places asked about: at or inside a place only,
// never beside it, the first process kept.
#include <gtest/gtest.h>

#include "platform/ProcessFiles.h"

using namespace ostrel;

// Feeds held paths to platform::PlaceUsers and checks which places they count for. It is built
// from a list of places, add() takes a path with a callback that names the process, and take()
// gives one optional process per place in the same order. complete() tells when further paths
// could change nothing.
TEST(PlaceUsers, APathCountsForEveryPlaceItLiesAtOrInsideAndNoOther) {
    // "/h/sdk/ndk/21" is a text prefix of "/h/sdk/ndk/21.4", so a match must end at a slash or at
    // the end of the path. "/h/x/" still matches "/h/x/y" despite its trailing slash, while "" and
    // "/" match nothing.
    const std::vector<std::string> places{"/h/sdk/ndk/21", "/h/sdk/ndk/21.4", "/h/sdk", "/h/logs/a.log", "/h/x/", "", "/"};
    struct Row {
        const char* held;
        std::vector<bool> used;  // per place
    };
    const Row rows[] = {
        {"/h/sdk/ndk/21/bin/clang", {true, false, true, false, false, false, false}},
        {"/h/sdk/ndk/21.4", {false, true, true, false, false, false, false}},
        {"/h/sdk/ndk/21.4/x (deleted)", {false, true, true, false, false, false, false}},
        {"/h/sdk2/a", {false, false, false, false, false, false, false}},
        {"/h/logs/a.log", {false, false, false, true, false, false, false}},
        {"/h/logs/a.log.1", {false, false, false, false, false, false, false}},
        {"/h/x/y", {false, false, false, false, true, false, false}},
        {"/h", {false, false, false, false, false, false, false}},
        {"socket:[1234]", {false, false, false, false, false, false, false}},
        {"h/sdk/ndk/21", {false, false, false, false, false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.held);
        platform::PlaceUsers users(places);
        // Counts callback runs: "/h/sdk/ndk/21/bin/clang" lies in two places, yet the process is
        // named once.
        int asked = 0;
        users.add(row.held, [&] {
            ++asked;
            return RunningProcess{"java", 4242};
        });
        const auto found = users.take();
        ASSERT_EQ(found.size(), places.size());
        bool any = false;
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(found[i].has_value(), row.used[i]) << places[i];
            any = any || row.used[i];
        }
        EXPECT_EQ(asked, any ? 1 : 0) << "the process is named once, and only on a match";
    }
}

TEST(PlaceUsers, TheFirstProcessStaysAndAFullAnswerIsComplete) {
    platform::PlaceUsers users({"/h/a", "/h/b"});
    EXPECT_FALSE(users.complete());
    users.add("/h/a/f", [] { return RunningProcess{"sleep", 10}; });
    users.add("/h/a/g", [] { return RunningProcess{"java", 11}; });
    // The second path fell into /h/a again, so /h/b is still open.
    EXPECT_FALSE(users.complete());
    users.add("/h/b", [] { return RunningProcess{"java", 11}; });
    EXPECT_TRUE(users.complete());
    const auto found = users.take();
    EXPECT_EQ(found[0], (RunningProcess{"sleep", 10}));
    EXPECT_EQ(found[1], (RunningProcess{"java", 11}));
    EXPECT_TRUE(platform::PlaceUsers({"", "/"}).complete()) << "places that name nothing need no reading";
}
