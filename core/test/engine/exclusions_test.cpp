// Excluded places: the engine never offers, measures as selectable or removes an item at, inside
// or holding one, whichever link stands on either side, and judges them again when it cleans.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Exclusions.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the items, so comparing with a literal list checks which places are offered
// and in what order.
std::vector<fs::path> urls(const std::vector<CleanItem>& items) {
    std::vector<fs::path> out;
    for (const auto& item : items) out.push_back(item.url);
    return out;
}

// Caches/Alias is a link to Caches/Keep; Library/Linked is a link to Caches/Real.
struct Fixture {
    TempTree tree{file("home/Library/Caches/Keep/sub/a", 5000), file("home/Library/Caches/Keeper/b", 5000),
                  file("home/Library/Caches/Holder/inner/c", 5000), file("home/Library/Caches/Real/d", 5000),
                  file("home/Library/Caches/Free/e", 5000), softlink("home/Library/Caches/Alias", "Keep"),
                  softlink("home/Library/Linked", "Caches/Real")};
    // Initialised from tree, so it must stay declared after it.
    fs::path caches = tree / "home/Library/Caches";
    CleanerSettings settings() const {
        CleanerSettings s;
        // The entries differ in spelling on purpose: home-relative with a trailing slash,
        // absolute, home-relative through a link, and one with neither a tilde nor a leading
        // slash.
        s.excludedPaths = {"~/Library/Caches/Keep/", (caches / "Holder/inner").string(), "~/Library/Linked",
                           "home/Library/Caches/Free"};
        return s;
    }
};

}  // namespace

TEST(Exclusions, AScanNeverOffersAnItemAtInsideOrHoldingAnExcludedPlace) {
    Fixture f;
    const fs::path& c = f.caches;
    // Each path stands in a different relation to an entry: Keep is one, Keep/sub lies inside it,
    // Alias/sub does so only once the link is resolved, Holder contains one, and Real is reached
    // by an entry only through Library/Linked.
    const std::vector<fs::path> found{c / "Keep",   c / "Keep/sub",   c / "Alias/sub", c / "Keeper",
                                      c / "Holder", c / "Holder/inner", c / "Real",     c / "Free"};
    const Cleaner cleaner{f.tree.environment(), f.settings()};
    const auto scan = cleaner.scanOne(findRule(found));
    // Keeper only shares a prefix with Keep; the relative entry names no place and is ignored.
    EXPECT_EQ(urls(scan.items), (std::vector<fs::path>{c / "Keeper", c / "Free"}));

    CleanRule custom;
    custom.id = "custom";
    // A custom finder hands over finished items with their own sizes instead of paths to measure.
    // Exclusions must hold for these too, even for an item that carries a runtime ID.
    custom.custom = [&](const CleanerEnvironment&, const CleanerSettings&) {
        return std::vector<CleanItem>{{c / "Alias/sub", 10, std::nullopt, "RUNTIME"},
                                      {c / "Keeper", 10, std::nullopt, std::nullopt}};
    };
    EXPECT_EQ(urls(cleaner.scanOne(custom).items), (std::vector<fs::path>{c / "Keeper"}));

    const auto env = f.tree.environment();
    const auto settings = f.settings();
    // Alias itself is not excluded although it leads to Keep, because removing a link leaves its
    // target alone; a path that goes on through the link lands in Keep and is. Linked is excluded
    // as named, and Real/d because that link leads to its folder.
    for (const auto& [path, excluded] : std::vector<std::pair<fs::path, bool>>{
             {c / "Keep", true}, {c / "Alias", false}, {c / "Alias/sub/a", true}, {c / "Real/d", true},
             {f.tree / "home/Library/Linked", true}, {c / "Keeper/b", false}, {c / "Holder", true}})
        EXPECT_EQ(isExcluded(path, settings, env), excluded) << path;
}

TEST(Exclusions, AnExclusionAddedAfterTheScanStillKeepsItsItem) {
    Fixture f;
    const fs::path& c = f.caches;
    const auto env = f.tree.environment();
    // Scanned with default settings, so all three places are offered. The exclusions exist only in
    // the second Cleaner, which has to apply them to items it did not choose.
    const auto scans = Cleaner{env, {}}.scan({findRule({c / "Keep", c / "Real", c / "Free"})}).get();
    ASSERT_EQ(scans.at(0).items.size(), 3u);

    // Taken before the clean, since the folder is gone afterwards.
    const std::int64_t freeBytes = duBytes(c / "Free");
    CleanerSettings now;
    now.excludedPaths = {"~/Library/Caches/Keep", "~/Library/Linked"};
    const auto report = Cleaner{env, now}.clean(scans);
    EXPECT_TRUE(report.failures.empty()) << report.failures[0].message;
    // An item kept by an exclusion is listed apart and is no failure.
    EXPECT_EQ(report.excluded, (std::vector<fs::path>{c / "Keep", c / "Real"}));
    EXPECT_EQ(report.removed, (std::vector<fs::path>{c / "Free"}));
    EXPECT_EQ(report.freedBytes, freeBytes);
    EXPECT_TRUE(present(c / "Keep/sub/a"));
    EXPECT_TRUE(present(c / "Real/d"));
    EXPECT_FALSE(present(c / "Free"));
}

#if defined(__linux__)
#include <sys/mount.h>
#include <unistd.h>

// Another view of the same folders (a bind mount) names an excluded place by a path that shares
// no text with the item's: the exclusion still holds, both ways round.
TEST(Exclusions, GivenThroughABindMountedViewStillProtect) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    Fixture f;
    f.tree.add({dir("home/view")});
    if (::mount((f.caches).c_str(), (f.tree / "home/view").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "the kernel refused a bind mount";
    // Created only once the mount has succeeded, and declared after the fixture so that it is
    // destroyed first: the view is detached before the tree goes away.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{f.tree / "home/view"};
    const auto env = f.tree.environment();
    CleanerSettings settings;
    // Both entries go through the view while the items below go through Library/Caches, so
    // comparing path text could not match them.
    settings.excludedPaths = {"~/view/Keep", "~/view/Holder/inner"};
    const Cleaner cleaner{env, settings};
    const fs::path& c = f.caches;

    const auto scan = cleaner.scanOne(findRule({c / "Keep", c / "Keep/sub", c / "Holder", c / "Free"}));
    EXPECT_EQ(urls(scan.items), (std::vector<fs::path>{c / "Free"}));
    // A scan built by hand skips the filtering in scanOne, so the clean itself must recognise an
    // item inside an excluded place and one holding it. The sizes of 1 are placeholders.
    const auto report =
        cleaner.clean({RuleScan{findRule({}), {{c / "Keep/sub", 1, {}, {}}, {c / "Holder", 1, {}, {}}}, {}}});
    EXPECT_EQ(report.excluded, (std::vector<fs::path>{c / "Keep/sub", c / "Holder"}));
    EXPECT_TRUE(present(c / "Keep/sub/a"));
    EXPECT_TRUE(present(c / "Holder/inner/c"));
}
#endif
