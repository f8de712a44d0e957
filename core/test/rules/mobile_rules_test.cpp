// The mobile pipeline's rules on synthetic homes: what a project still names is kept, what nobody
// named or used for the threshold is offered, and only ever as a whole version folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Rules.h"
#include "platform/Platform.h"
#include "rules/Projects.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

// A file of 8 KiB whose time, and the time of every folder above it up to the home folder, lies
// `age` days back.
struct Aged {
    std::string path;  ///< below home/
    // Ninety days is well past the idle limits these tests rely on, so a file listed without an
    // age counts as unused. Rows give an age only where recent use or the limit itself matters.
    double age = 90;
};

// A project file with this text, written now.
struct Text {
    std::string path;  ///< below home/
    std::string text;
};

// Only `files` are dated back. `texts` keep the moment of writing as their time, so a test that
// needs an idle project has to date its project files itself.
struct Home {
    std::vector<Aged> files;
    std::vector<Text> texts;
};

// Lays the home out in three passes: project texts, then sized files, then ages. Ages must come
// last, because creating an entry refreshes the modification time of the folder that receives it
// and would undo a date already set.
void build(TempTree& tree, const Home& home) {
    for (const auto& text : home.texts) {
        const fs::path path = tree / ("home/" + text.path);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text.text;
    }
    // The `test::` qualifier is needed because the loop variable `file` hides the helper of the
    // same name.
    for (const auto& file : home.files) tree.add({test::file("home/" + file.path, 8192)});
    // Climbs from the file to the folder just below home/ and gives each step the file's age.
    // Where files share a folder, the later one in the list decides: with old/ at 60 days listed
    // before new/ at 2, their common parent ends at 2 days. The order of files in a test is
    // therefore part of its meaning.
    for (const auto& file : home.files)
        for (fs::path rel = "home/" + file.path; rel != "home"; rel = rel.parent_path())
            tree.setAge(rel.native(), file.age);
}

// The scan's items as paths below home/, sorted, and its kept lines.
struct Seen {
    std::vector<std::string> items;
    std::vector<std::string> kept;
    // Items flagged optIn are held apart from `items`, so a test can tell what is offered outright
    // from what the user must choose. This list and `kept` stay in the scan's order; only `items`
    // is sorted.
    std::vector<std::string> optIn;
};

// Runs one rule on the tree and reduces the result to strings that can be compared. The given
// variables replace the environment's whole map, so a call without them scans with none set.
Seen scan(const TempTree& tree, const CleanRule& rule, const CleanerSettings& settings,
          const std::map<std::string, std::string, std::less<>>& variables = {}) {
    auto env = tree.environment();
    env.variables = variables;
    const auto result = Cleaner{env, settings}.scanOne(rule);
    Seen seen;
    // The trailing slash makes the prefix end at a folder boundary, so what is cut off leaves a
    // path without a leading slash.
    const std::string home = (tree / "home/").native();
    for (const auto& item : result.items) {
        // An item outside the home keeps its absolute path instead of being dropped, so it shows
        // up as a mismatch in the expectations.
        const std::string rel = item.url.native().starts_with(home) ? item.url.native().substr(home.size()) : item.url.native();
        (item.optIn ? seen.optIn : seen.items).push_back(rel);
    }
    std::sort(seen.items.begin(), seen.items.end());
    seen.kept = result.kept;
    return seen;
}

// Settings with every rule enabled. The default set of disabled rules contains the SDK versions
// rule, and the Gradle caches rule changes its answer when gradle.wrapper is disabled, so both
// need the set emptied here.
CleanerSettings projectsIn(std::vector<std::string> roots = {"~/Projects"}) {
    CleanerSettings settings;
    settings.projectRoots = std::move(roots);
    settings.disabledRules.clear();
    return settings;
}

// The description the SDK manager writes into a package it installs (below home/).
Text package(const std::string& folder, const char* description = "source.properties") {
    // The revision is taken from the folder's own name: ndk/21.4.7075529 yields "Pkg.Revision =
    // 21.4.7075529". The same line is written when the description is package.xml.
    return {folder + "/" + description, "Pkg.Revision = " + fs::path(folder).filename().native() + "\n"};
}

// Ends in a slash because rows append folder names to it directly.
const std::string kDists = ".gradle/wrapper/dists/";
// The doubled backslash puts `https\://` into the file, which is how a Java properties file
// escapes the colon.
const Text kRacerWrapper{"Projects/Racer/gradle/wrapper/gradle-wrapper.properties",
                         "distributionUrl=https\\://services.gradle.org/distributions/gradle-8.2-bin.zip\n"};
// Goes together with the wrapper file: a wrapper properties file alone does not make a folder a
// Gradle build. The NoScript row below shows this, as its 7.5 is offered although the file names
// it.
const Text kRacerSettings{"Projects/Racer/settings.gradle", "include ':launcher', ':unityLibrary'\n"};

}  // namespace

TEST(GradleWrapper, OffersWholeDistributionsNoProjectNamesOnceUnusedForTheThreshold) {
    struct Row {
        const char* name;
        Home home;
        std::vector<std::string> items;
        std::vector<std::string> kept;
        // A value starting with "HOME/" is a placeholder, because the tree's absolute path is not
        // known until the row runs.
        std::map<std::string, std::string, std::less<>> variables = {};
    };
    // The kept line gives the version without its -bin or -all suffix and shows the naming file
    // with the home shortened to ~.
    const std::string named = "Gradle 8.2 kept: named by ~/Projects/Racer/gradle/wrapper/gradle-wrapper.properties";
    // The limit is pinned between 29 days, kept, and 31 days, offered. When every hash folder of a
    // distribution is idle the distribution folder is the item, as with gradle-7.4.2-all. When one
    // hash is recent, only the idle hash beside it is: old/ at 60 days goes while new/ at 2 stays.
    // Folders ending in .part or without a numeric version are not candidates at all.
    const Row rows[] = {
        {"named kept, unnamed and idle offered whole",
         {{{kDists + "gradle-8.2-bin/h82/gradle-8.2/lib/core.jar"}, {kDists + "gradle-7.4.2-all/h74/gradle-7.4.2/lib/core.jar"}},
          {kRacerWrapper, kRacerSettings}},
         {kDists + "gradle-7.4.2-all"},
         {named}},
        {"used 29 days ago is kept, 31 days ago is offered",
         {{{kDists + "gradle-7.0-bin/h70/lib/core.jar", 29}, {kDists + "gradle-7.1-bin/h71/lib/core.jar", 31}}, {}},
         {kDists + "gradle-7.1-bin"},
         {}},
        {"a recent hash keeps its distribution folder; the idle hash beside it goes alone",
         {{{kDists + "gradle-7.4.2-bin/old/lib/core.jar", 60}, {kDists + "gradle-7.4.2-bin/new/lib/core.jar", 2}}, {}},
         {kDists + "gradle-7.4.2-bin/old"},
         {}},
        {"a version named only by the build a Unity project exported",
         {{{kDists + "gradle-7.4.2-bin/h/lib/core.jar"}, {"Projects/Kart/Assets/a.txt", 60}},
          {{"Projects/Kart/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.1f1"},
           {"Projects/Kart/Library/Bee/Android/Prj/IL2CPP/Gradle/gradle/wrapper/gradle-wrapper.properties",
            "distributionUrl=https\\://services.gradle.org/distributions/gradle-7.4.2-bin.zip\n"},
           {"Projects/Kart/Library/Bee/Android/Prj/IL2CPP/Gradle/settings.gradle", ""}}},
         {},
         {"Gradle 7.4.2 kept: named by "
          "~/Projects/Kart/Library/Bee/Android/Prj/IL2CPP/Gradle/gradle/wrapper/gradle-wrapper.properties"}},
        {"a partial download folder and stray files are not versions",
         {{{kDists + "gradle-7.4.2-bin.part/h/lib/core.jar"}, {kDists + "gradle-bin/h/core.jar"},
           {kDists + "gradle-x.y-bin/h/core.jar"}},
          {}},
         {},
         {}},
        {"the wrapper alone marks a build that has no settings or build script",
         {{{kDists + "gradle-7.6-bin/h/lib/core.jar"}, {kDists + "gradle-7.5-bin/h/lib/core.jar"}},
          {{"Projects/Bare/gradlew", "#!/bin/sh\n"},
           {"Projects/Bare/gradle/wrapper/gradle-wrapper.properties",
            "distributionUrl=https\\://services.gradle.org/distributions/gradle-7.6-bin.zip\n"},
           {"Projects/NoScript/gradle/wrapper/gradle-wrapper.properties",
            "distributionUrl=https\\://services.gradle.org/distributions/gradle-7.5-bin.zip\n"}}},
         {kDists + "gradle-7.5-bin"},
         {"Gradle 7.6 kept: named by ~/Projects/Bare/gradle/wrapper/gradle-wrapper.properties"}},
        {"GRADLE_USER_HOME moves the whole home",
         {{{"tools/gradle/wrapper/dists/gradle-6.9-bin/h/core.jar"}, {kDists + "gradle-6.8-bin/h/core.jar"}}, {}},
         {"tools/gradle/wrapper/dists/gradle-6.9-bin"},
         {},
         {{"GRADLE_USER_HOME", "HOME/tools/gradle/"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree tree;
        build(tree, row.home);
        // Copied because the rows are const and the placeholder has to be filled in for this tree.
        auto variables = row.variables;
        // Dropping the first four characters leaves the slash, so "HOME/tools/gradle/" becomes the
        // tree's home followed by "/tools/gradle/". The trailing slash stays on purpose: the
        // expected item has to come out the same with it.
        for (auto& [name, value] : variables)
            if (value.starts_with("HOME/")) value = (tree / "home").native() + value.substr(4);
        const auto seen = scan(tree, Rules::gradleWrapper(), projectsIn(), variables);
        EXPECT_EQ(seen.items, row.items);
        EXPECT_EQ(seen.kept, row.kept);
    }
}

// A version's cache may go only if no project names the version, the cache itself is idle and no
// distribution of that version will remain. The test takes these conditions in turn, then ages the
// 7.0 distribution to show that its cache follows it.
TEST(GradleCaches, VersionCachesGoOnlyWithTheirDistributionAndModulesTwoOnlyWhenChosen) {
    TempTree tree;
    // Daemon logs are judged file by file: daemon-1 at 90 days is offered, daemon-2 at 2 days is
    // not, and registry.bin stays although it is just as idle as daemon-1.
    build(tree, {{{".gradle/caches/8.2/transforms/metadata.bin"},
                  {".gradle/caches/7.4.2/transforms/metadata.bin"},
                  {".gradle/caches/7.4.2.partial/metadata.bin"},
                  {".gradle/caches/7.0/metadata.bin"},
                  {".gradle/caches/6.9/metadata.bin", 3},
                  {".gradle/caches/jars-9/a.jar"},
                  {".gradle/caches/transforms-3/a.bin"},
                  {".gradle/caches/modules-2/files-2.1/lib.jar"},
                  {kDists + "gradle-7.0-bin/h/lib/core.jar", 1},
                  {".gradle/daemon/7.4.2/daemon-1.out.log"},
                  {".gradle/daemon/7.4.2/daemon-2.out.log", 2},
                  {".gradle/daemon/7.4.2/registry.bin"}},
                 {kRacerWrapper, kRacerSettings}});
    auto settings = projectsIn();
    auto seen = scan(tree, Rules::gradleCaches(), settings);
    // 8.2 is named, 7.0 keeps a distribution in use, 6.9 was used three days ago; the partial copy
    // and the shared caches other than modules-2 are not version folders.
    EXPECT_EQ(seen.items, (std::vector<std::string>{".gradle/caches/7.4.2", ".gradle/daemon/7.4.2/daemon-1.out.log"}));
    // The shared module cache is absent from `items` and present here, so it is never offered as
    // an ordinary item in this scan.
    EXPECT_EQ(seen.optIn, std::vector<std::string>{".gradle/caches/modules-2"});
    // Only a version that a project names gets a kept line. 7.0 and 6.9 stay as well, but because
    // of recent use, and that goes unreported.
    EXPECT_EQ(seen.kept, std::vector<std::string>{
                             "Gradle 8.2 kept: named by ~/Projects/Racer/gradle/wrapper/gradle-wrapper.properties"});

    // With the distributions rule switched off every distribution remains, and so does its cache.
    tree.setAge("home/" + kDists + "gradle-7.0-bin/h/lib/core.jar", 90);
    // build() gave these folders the jar's age of 1 day, so dating the jar alone would leave the
    // distribution looking used.
    for (const char* rel : {"home/.gradle/wrapper/dists/gradle-7.0-bin/h/lib", "home/.gradle/wrapper/dists/gradle-7.0-bin/h",
                            "home/.gradle/wrapper/dists/gradle-7.0-bin"})
        tree.setAge(rel, 90);
    // Now 7.0 is unnamed and idle in both places. The wrapper rule would offer its distribution,
    // so the cache no longer has anything to serve.
    seen = scan(tree, Rules::gradleCaches(), settings);
    EXPECT_NE(std::find(seen.items.begin(), seen.items.end(), ".gradle/caches/7.0"), seen.items.end());
    // The caches rule looks at whether the wrapper rule is enabled: with it off, the idle 7.0
    // distribution is not going to be removed and its cache has to stay usable.
    settings.disabledRules.insert("gradle.wrapper");
    seen = scan(tree, Rules::gradleCaches(), settings);
    EXPECT_EQ(std::find(seen.items.begin(), seen.items.end(), ".gradle/caches/7.0"), seen.items.end());
}

TEST(AndroidSdkVersions, KeepsWhatProjectsNameAndTheNewestOfEachKind) {
    TempTree tree;
    // Not a usual place for an SDK, so the scan finds it through ANDROID_HOME alone.
    const std::string sdk = "dev/sdk/";
    // Each kind has one version named by a project, one newest and one that is neither. For
    // build-tools these are 30.0.3, 34.0.0 and 33.0.2; for CMake 3.18.1, 3.22.1 and
    // 3.10.2.4988404. The NDK adds 23.0.1, named by folder path, an ndk-bundle whose version
    // stands in its source.properties, and a .partial copy that is ignored. The launcher script
    // refers to a variable, so it names no version.
    build(tree, {{{sdk + "ndk/21.4.7075529/a.so"},
                  {sdk + "ndk/25.1.8937393/a.so"},
                  {sdk + "ndk/26.1.10909125/a.so"},
                  {sdk + "ndk/26.1.10909125.partial/a.so"},
                  {sdk + "ndk/23.0.1/a.so"},
                  {sdk + "ndk-bundle/a.so"},
                  {sdk + "build-tools/30.0.3/aapt2"},
                  {sdk + "build-tools/33.0.2/aapt2"},
                  {sdk + "build-tools/34.0.0/aapt2"},
                  {sdk + "cmake/3.18.1/bin/cmake"},
                  {sdk + "cmake/3.22.1/bin/cmake"},
                  {sdk + "cmake/3.10.2.4988404/bin/cmake"}},
                 {{"dev/sdk/ndk-bundle/source.properties", "Pkg.Desc = Android NDK\nPkg.Revision = 22.1.7171670\n"},
                  package(sdk + "ndk/21.4.7075529"), package(sdk + "ndk/25.1.8937393"),
                  package(sdk + "ndk/26.1.10909125"), package(sdk + "ndk/23.0.1"),
                  package(sdk + "build-tools/30.0.3"), package(sdk + "build-tools/33.0.2"),
                  package(sdk + "build-tools/34.0.0"), package(sdk + "cmake/3.18.1", "package.xml"),
                  package(sdk + "cmake/3.22.1", "package.xml"), package(sdk + "cmake/3.10.2.4988404", "package.xml"),
                  kRacerSettings,
                  {"Projects/Racer/unityLibrary/build.gradle",
                   "android {\n  ndkVersion \"25.1.8937393\"\n  buildToolsVersion = '30.0.3'\n"
                   "  externalNativeBuild {\n    cmake {\n      path \"CMakeLists.txt\"\n      version \"3.18.1\"\n    }\n  }\n}\n"},
                  {"Projects/Racer/launcher/build.gradle.kts", "android { ndkVersion = rootProject.extra[\"ndk\"] }\n"},
                  {"Projects/Racer/local.properties", ""}}});
    // local.properties names a folder by its absolute path.
    std::ofstream(tree / "home/Projects/Racer/local.properties")
        << "ndk.dir=" << (tree / "home/dev/sdk/ndk/23.0.1").native() << "\n";
    const auto seen = scan(tree, Rules::androidSdkVersions(), projectsIn(),
                           {{"ANDROID_HOME", (tree / "home/dev/sdk").native()}});
    // The bundle sorts ahead of ndk/21.4.7075529 because '-' comes before '/' in byte order.
    EXPECT_EQ(seen.items, (std::vector<std::string>{"dev/sdk/build-tools/33.0.2", "dev/sdk/cmake/3.10.2.4988404",
                                                    "dev/sdk/ndk-bundle", "dev/sdk/ndk/21.4.7075529"}));
    // Compared as a set, since the order of the lines is not part of the rule. The newest
    // versions, such as NDK 26.1.10909125, stay without a line here and are mentioned only in the
    // notes of their siblings.
    const std::set<std::string> kept(seen.kept.begin(), seen.kept.end());
    EXPECT_EQ(kept, (std::set<std::string>{
                        "NDK 25.1.8937393 kept: named by ~/Projects/Racer/unityLibrary/build.gradle",
                        "NDK 23.0.1 kept: named by ~/Projects/Racer/local.properties",
                        "Build-tools 30.0.3 kept: named by ~/Projects/Racer/unityLibrary/build.gradle",
                        "CMake 3.18.1 kept: named by ~/Projects/Racer/unityLibrary/build.gradle"}));

    // Each offered item says who keeps its siblings.
    auto env = tree.environment();
    // Scans again through Cleaner directly, because Seen does not carry the notes.
    env.variables = {{"ANDROID_HOME", (tree / "home/dev/sdk").native()}};
    for (const auto& item : Cleaner{env, projectsIn()}.scanOne(Rules::androidSdkVersions()).items) {
        // One note stands for the others; the check of the items above has already shown that this
        // NDK is offered.
        if (item.url.filename() != "21.4.7075529") continue;
        // It says where projects were looked for, and names the sibling local.properties keeps.
        EXPECT_EQ(item.note, "No project in ~ names NDK 21.4.7075529. Kept: NDK 25.1.8937393 for "
                             "~/Projects/Racer; NDK 23.0.1 for ~/Projects/Racer; NDK 26.1.10909125 as the newest "
                             "installed.");
    }
}

// The newest installed version stays whatever names it, so a false "newest" would let every real
// one go: only a release counts over its candidates, and only a real installation at all.
TEST(AndroidSdkVersions, OnlyRealInstallationsCountAndAReleaseIsNewerThanItsCandidates) {
    struct Row {
        const char* name;
        Home home;
        std::vector<std::string> items;
        // Links are created after the rest of the home, so a target below home/ already exists by
        // then.
        std::vector<std::string> links = {};  ///< "link=target", both below home/
        std::vector<std::string> emptyFolders = {};
    };
    const std::string ndk = "Android/Sdk/ndk/";
    const std::string tools = "Android/Sdk/build-tools/";
    // Each row adds a false newest that would push out a real one if it counted. With 34.0.0-rc3
    // taken as newest, 34.0.0 would be offered; with the empty 27.0.12077973, the undescribed
    // 28.0.1 or the link 29.0.1, it would be 26.1.10909125. The link is the subtlest case, since
    // it leads to a real package with its description in place.
    const Row rows[] = {
        {"a release candidate goes before its release",
         {{{tools + "34.0.0-rc3/aapt2"}, {tools + "34.0.0/aapt2"}, {tools + "33.0.1/aapt2"}},
          {package(tools + "34.0.0-rc3"), package(tools + "34.0.0"), package(tools + "33.0.1")}},
         {tools + "33.0.1", tools + "34.0.0-rc3"}},
        {"an empty version folder is no installation",
         {{{ndk + "25.1.8937393/a.so"}, {ndk + "26.1.10909125/a.so"}},
          {package(ndk + "25.1.8937393"), package(ndk + "26.1.10909125")}},
         {ndk + "25.1.8937393"},
         {},
         {ndk + "27.0.12077973"}},
        {"a partial copy without its description is neither offered nor the newest",
         {{{ndk + "25.1.8937393/a.so"}, {ndk + "26.1.10909125/a.so"}, {ndk + "28.0.1/toolchains/a.so"}},
          {package(ndk + "25.1.8937393"), package(ndk + "26.1.10909125")}},
         {ndk + "25.1.8937393"}},
        {"a link named like a version is no installation",
         {{{ndk + "25.1.8937393/a.so"}, {ndk + "26.1.10909125/a.so"}},
          {package(ndk + "25.1.8937393"), package(ndk + "26.1.10909125")}},
         {ndk + "25.1.8937393"},
         {ndk + "29.0.1=" + ndk + "26.1.10909125"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree tree;
        build(tree, row.home);
        for (const auto& folder : row.emptyFolders) fs::create_directories(tree / ("home/" + folder));
        for (const auto& link : row.links) {
            const auto eq = link.find('=');
            // The standard call takes the target first and the link second, the reverse of the
            // "link=target" notation, so the two halves swap places.
            fs::create_directory_symlink(tree / ("home/" + link.substr(eq + 1)), tree / ("home/" + link.substr(0, eq)));
        }
        auto settings = projectsIn();
        // No row contains a project, so nothing is named and being the newest is the only reason a
        // version can stay.
        const auto seen = scan(tree, Rules::androidSdkVersions(), settings,
                               {{"ANDROID_HOME", (tree / "home/Android/Sdk").native()}});
        EXPECT_EQ(seen.items, row.items);
    }
}

TEST(Versions, ReleasesComeAfterTheirPreReleases) {
    struct Row {
        const char* older;
        const char* newer;
    };
    // Numbers compare as numbers: rc10 follows rc3 and 7.10 follows 7.4.2, where text order would
    // reverse both. A milestone comes before a release candidate, which comes before the release,
    // yet any of them is newer than an earlier release: 33.0.2 is older than 34.0.0-rc1.
    const Row rows[] = {
        {"34.0.0-rc3", "34.0.0"},       {"34.0.0-rc3", "34.0.0-rc10"}, {"33.0.2", "34.0.0-rc1"},
        {"8.5-rc-1", "8.5"},            {"8.5-milestone-2", "8.5-rc-1"}, {"8.4", "8.5-milestone-1"},
        {"7.4.2", "7.10"},              {"3.10.2.4988404", "3.18.1"},
    };
    for (const auto& row : rows) {
        // Both directions are checked so that swapping the arguments must flip the sign. Only the
        // sign is relied on, not its size.
        EXPECT_LT(rules::compareReleases(row.older, row.newer), 0) << row.older << " < " << row.newer;
        EXPECT_GT(rules::compareReleases(row.newer, row.older), 0) << row.newer << " > " << row.older;
    }
    EXPECT_EQ(rules::compareReleases("8.5-rc-1", "8.5-rc-1"), 0);
}

// A note claims only what was searched: the whole home, and the project folders of the settings
// that lie outside it.
TEST(VersionNotes, SayWhereProjectsWereLookedFor) {
    TempTree tree;
    build(tree, {{{".gradle/caches/7.4.2/a.bin"}}, {}});
    // ~/Desktop lies inside the home and is covered by "~" in the note, while /srv/builds lies
    // outside and is listed separately.
    auto settings = projectsIn({"~/Desktop", "/srv/builds"});
    auto seen = Cleaner{tree.environment(), settings}.scanOne(Rules::gradleCaches());
    // Asserted rather than expected, because the next line indexes the first item.
    ASSERT_EQ(seen.items.size(), 1u);
    EXPECT_EQ(seen.items[0].note, "No project in ~, /srv/builds names Gradle 7.4.2.");
    // Without any project folders the home is still searched, so the note keeps "~".
    settings.projectRoots.clear();
    seen = Cleaner{tree.environment(), settings}.scanOne(Rules::gradleCaches());
    ASSERT_EQ(seen.items.size(), 1u);
    EXPECT_EQ(seen.items[0].note, "No project in ~ names Gradle 7.4.2.");
}

TEST(MobileRules, NoItemEverLiesInsideAVersionFolder) {
    TempTree tree;
    // The two hashes of 7.4.2 differ in age, 90 days and 1, which makes the wrapper rule offer the
    // idle hash by itself. That is the deepest item it may produce.
    build(tree, {{{kDists + "gradle-7.4.2-bin/h1/gradle-7.4.2/lib/core.jar"},
                  {kDists + "gradle-7.4.2-bin/h2/gradle-7.4.2/lib/core.jar", 1},
                  {".gradle/caches/7.4.2/transforms-3/a/b/c.bin"},
                  {".gradle/caches/7.4.2/kotlin-dsl/d.bin"},
                  {".gradle/caches/6.0/e.bin"},
                  {"Android/Sdk/ndk/21.0.1/toolchains/f.so"},
                  {"Android/Sdk/ndk/22.0.1/g.so"},
                  {"Android/Sdk/build-tools/29.0.2/lib/h.jar"},
                  {"Android/Sdk/build-tools/30.0.2/i"}},
                 {package("Android/Sdk/ndk/21.0.1"), package("Android/Sdk/ndk/22.0.1"),
                  package("Android/Sdk/build-tools/29.0.2"), package("Android/Sdk/build-tools/30.0.2")}});
    auto env = tree.environment();
    // Fixes the platform whatever machine runs the test, since this test sets no ANDROID_HOME and
    // the SDK lies at Android/Sdk, its usual place on Linux.
    env.platform = OperatingSystem::Linux;
    // Counted because the checks inside the loop would also hold if no rule offered anything.
    std::size_t items = 0;
    for (const auto* rule : {&Rules::gradleWrapper(), &Rules::gradleCaches(), &Rules::androidSdkVersions()}) {
        for (const auto& item : Cleaner{env, projectsIn()}.scanOne(*rule).items) {
            ++items;
            // The version folders of each kind: their own path is fine, anything below is not.
            const std::string rel = fs::relative(item.url, tree / "home").native();
            std::vector<std::string> parts;
            for (const auto& part : fs::path(rel)) parts.push_back(part.native());
            // A distribution's hash folder is its version folder.
            const bool inDists = parts.size() > 5 && parts[1] == "wrapper" && parts[2] == "dists";
            // .gradle/caches/7.4.2 has three parts, and a fourth would lie inside the version.
            // Checking the name leaves shared caches such as modules-2 out of this test.
            const bool inCaches = parts.size() > 3 && parts[1] == "caches" && rules::isGradleVersion(parts[2]);
            // Android/Sdk/ndk/21.0.1 has four parts, so the version is the part at index 3 and a
            // fifth part would lie inside it.
            const bool inSdk = parts.size() > 4 && parts[0] == "Android" && rules::isToolVersion(parts[3]);
            EXPECT_FALSE(inDists || inCaches || inSdk) << rel;
        }
    }
    // The four are the idle hash h1, caches/6.0, ndk/21.0.1 and build-tools/29.0.2. The 7.4.2
    // cache is not among them, because hash h2 keeps that distribution in use.
    EXPECT_GE(items, 4u);
}

TEST(ApplePackageCaches, OneEntryPerPodOrPackageOnceUnusedForTheThreshold) {
    struct Row {
        OperatingSystem platform;
        std::string caches;
    };
    // Both layouts run on any machine, because the rule picks the cache folder by the
    // environment's platform rather than by the system the test was built for.
    for (const auto& row : {Row{OperatingSystem::macOS, "Library/Caches/"}, Row{OperatingSystem::Linux, ".cache/"}}) {
        SCOPED_TRACE(row.caches);
        TempTree tree;
        // The item is the pod's folder, not the version below it, and a pod's entry under Specs is
        // separate from the one under Release. Alamofire at 3 days and swift-log at 29 are too
        // recent, and the manifests database is no package entry.
        build(tree, {{{row.caches + "CocoaPods/Pods/Release/Firebase/10.0.0-ab/lib.a"},
                      {row.caches + "CocoaPods/Pods/Release/Alamofire/5.8.0-cd/lib.a", 3},
                      {row.caches + "CocoaPods/Pods/Specs/Release/Firebase/10.0.0.podspec.json"},
                      {row.caches + "org.swift.swiftpm/repositories/swift-nio-1a2b/pack"},
                      {row.caches + "org.swift.swiftpm/repositories/swift-log-3c4d/pack", 29},
                      {row.caches + "org.swift.swiftpm/manifests/db.sqlite"}},
                     {}});
        auto env = tree.environment();
        env.platform = row.platform;
        // Uses untouched default settings, so the idle limit being tested is the default one.
        const auto result = Cleaner{env, CleanerSettings{}}.scanOne(Rules::applePackageCaches());
        std::vector<std::string> items;
        for (const auto& item : result.items) items.push_back(fs::relative(item.url, tree / "home").native());
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<std::string>{row.caches + "CocoaPods/Pods/Release/Firebase",
                                                   row.caches + "CocoaPods/Pods/Specs/Release/Firebase",
                                                   row.caches + "org.swift.swiftpm/repositories/swift-nio-1a2b"}));
    }
}

TEST(UnityPlayerCaches, WholeCacheFoldersOfIdleProjectsAndNothingElseOfLibrary) {
    TempTree tree;
    // Old is idle throughout and has both player caches and other Library folders. New has an idle
    // cache but a scene edited yesterday. Built has idle sources but one cache file written
    // yesterday.
    build(tree, {{{"Projects/Old/Library/Il2cppBuildCache/arm64/a.o"},
                  {"Projects/Old/Library/ShaderCache/Metal/s.bin"},
                  {"Projects/Old/Library/PlayerDataCache/Android/d.bin"},
                  {"Projects/Old/Library/BuildPlayerData/Player/p.json"},
                  {"Projects/Old/Library/Artifacts/00/abc"},
                  {"Projects/Old/Library/ScriptAssemblies/x.dll"},
                  {"Projects/Old/Assets/Scene.unity"},
                  {"Projects/New/Library/ShaderCache/s.bin"},
                  {"Projects/New/Assets/Scene.unity", 1},
                  {"Projects/Built/Library/Il2cppBuildCache/arm64/a.o"},
                  {"Projects/Built/Library/ShaderCache/Metal/old.bin"},
                  {"Projects/Built/Library/ShaderCache/Metal/fresh.bin", 1},
                  {"Projects/Built/Assets/Scene.unity"}},
                 {{"Projects/Old/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 6000.0.0f1"},
                  {"Projects/New/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 6000.0.0f1"},
                  {"Projects/Built/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 6000.0.0f1"}}});
    // build() wrote these files just now, and a fresh ProjectVersion.txt would make each of the
    // three projects look in use.
    for (const char* rel : {"home/Projects/Old/ProjectSettings/ProjectVersion.txt", "home/Projects/Old/ProjectSettings",
                            "home/Projects/New/ProjectSettings/ProjectVersion.txt", "home/Projects/New/ProjectSettings",
                            "home/Projects/Built/ProjectSettings/ProjectVersion.txt", "home/Projects/Built/ProjectSettings"})
        tree.setAge(rel, 90);
    // In Built only one file is fresh, deep in a cache folder: a player build ran yesterday, so the
    // project is in use although none of its own folders changed.
    for (const char* rel : {"home/Projects/Built/Library/ShaderCache/Metal", "home/Projects/Built/Library/ShaderCache",
                            "home/Projects/Built/Library", "home/Projects/Built"})
        tree.setAge(rel, 90);
    const auto seen = scan(tree, Rules::unityPlayerCaches(), projectsIn());
    // Artifacts and ScriptAssemblies are just as old but are not offered, and each cache is
    // offered as the whole folder directly below Library, not as Metal or arm64 inside it.
    EXPECT_EQ(seen.items, (std::vector<std::string>{"Projects/Old/Library/BuildPlayerData",
                                                    "Projects/Old/Library/Il2cppBuildCache",
                                                    "Projects/Old/Library/PlayerDataCache",
                                                    "Projects/Old/Library/ShaderCache"}));
}

TEST(ProjectIndex, OneWalkPerScanSharedByEveryRuleThatNeedsIt) {
    TempTree tree;
    // The version file holds just "x": its presence makes the folder a Unity project, whatever it
    // says.
    build(tree, {{{"Projects/Old/Library/Bee/a.bin"}, {"Projects/Old/Assets/a.txt"}},
                 {{"Projects/Old/ProjectSettings/ProjectVersion.txt", "x"}, kRacerWrapper, kRacerSettings}});
    auto env = tree.environment();
    // The share is what ties calls to one scan. The index built by the first call is kept with it
    // and handed to later calls.
    env.scanShare = std::make_shared<ScanShare>();
    const auto settings = projectsIn();
    const auto first = rules::projects(env, settings);
    EXPECT_EQ(first->unityProjects.size(), 1u);
    EXPECT_EQ(first->gradleVersions.size(), 1u);
    // A project added now is not seen by the same scan, but by the next.
    std::ofstream(tree / "home/Projects/Racer/gradle/wrapper/gradle-wrapper.properties")
        << "distributionUrl=https\\://x/gradle-8.3-bin.zip\n";
    // The wrapper on disk now says 8.3, but with the same share the files are not read again, so
    // rules within one scan agree on what projects name.
    EXPECT_EQ(rules::projects(env, settings), first);
    // A new share stands for the next scan, which walks the home again and finds 8.3 in place of
    // 8.2.
    env.scanShare = std::make_shared<ScanShare>();
    EXPECT_EQ(rules::projects(env, settings)->gradleVersions.front().value, "8.3");
}

TEST(ProjectIndex, BuildScriptsNameVersionsOnlyThroughLiterals) {
    struct Row {
        const char* script;
        std::vector<std::string> ndk;
        std::vector<std::string> buildTools;
        std::vector<std::string> cmake;
    };
    // A version counts when it is a quoted literal, with either kind of quote and with or without
    // '=' or parentheses. A variable or an interpolated "${ndk}" names nothing, and the keyword
    // must stand as a word of its own, so myndkVersion is passed over. For CMake the trailing '+'
    // is dropped, and a `version` outside the cmake block is not taken for one.
    const Row rows[] = {
        {"ndkVersion \"25.1.8937393\"", {"25.1.8937393"}, {}, {}},
        {"android.ndkVersion = '26.1.10909125'", {"26.1.10909125"}, {}, {}},
        {"ndkVersion(\"23.1.7779620\")", {"23.1.7779620"}, {}, {}},
        {"ndkVersion rootProject.ext.ndk", {}, {}, {}},
        {"ndkVersion \"${ndk}\"", {}, {}, {}},
        {"myndkVersion \"1.0\"", {}, {}, {}},
        {"buildToolsVersion \"34.0.0\"", {}, {"34.0.0"}, {}},
        {"externalNativeBuild { cmake { path 'CMakeLists.txt'; version '3.22.1+' } }", {}, {}, {"3.22.1"}},
        {"defaultConfig { versionName \"1.0\" }\nversion = \"2.0\"", {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        // A fresh index for each row, because readBuildScript adds to the one it is given.
        rules::ProjectIndex index;
        // The script is passed as text, so the paths need not exist; they tell where the naming
        // came from.
        rules::readBuildScript(row.script, "/p/build.gradle", "/p", index);
        const auto values = [](const std::vector<rules::Naming>& namings) {
            std::vector<std::string> out;
            for (const auto& n : namings) out.push_back(n.value);
            return out;
        };
        EXPECT_EQ(values(index.ndkVersions), row.ndk);
        EXPECT_EQ(values(index.buildToolsVersions), row.buildTools);
        EXPECT_EQ(values(index.cmakeVersions), row.cmake);
    }
    // Only the -all suffix is cut; the hyphens of the pre-release part belong to the version.
    EXPECT_EQ(rules::wrapperVersion("distributionUrl=https\\://services.gradle.org/distributions/gradle-8.0-rc-1-all.zip"),
              "8.0-rc-1");
    EXPECT_EQ(rules::wrapperVersion("distributionUrl=file\\:/opt/custom.zip"), std::nullopt);
    // The line mentions Gradle, but it is not the distributionUrl key, so it yields no version.
    EXPECT_EQ(rules::wrapperVersion("distributionBase=GRADLE_USER_HOME"), std::nullopt);
}

TEST(JavaProcesses, TheGradleDaemonABuildWithoutOneAndAndroidStudioAreToldApart) {
    using namespace std::string_view_literals;
    struct Row {
        std::string_view executable;
        // Holds the arguments one after another, each ended by a NUL byte. The sv literals keep
        // their full length, where a plain C string would stop at the first NUL.
        std::string_view arguments;
        bool daemon;
        bool client;
        bool studio;
    };
    // Arguments are matched whole, not by substring: GradleWrapperMainX and NotAGradleDaemonThing
    // match nothing. Android Studio needs both its platform prefix and the IDE's main class, so
    // either one alone or the prefix Idea is not enough. The executable must be named java, which
    // rules out kotlin and javaw even with a daemon's arguments.
    const Row rows[] = {
        {"/usr/lib/jvm/bin/java", "-Xmx2g\0-cp\0/g/lib/gradle-launcher.jar\0org.gradle.launcher.daemon.bootstrap.GradleDaemon\0"
                                  "8.2\0"sv, true, false, false},
        {"java", "GradleDaemon\0"sv, true, false, false},
        {"java", "org.gradle.launcher.GradleMain\0build\0"sv, false, true, false},
        {"/opt/jdk/bin/java", "-Dorg.gradle.appname=gradlew\0-classpath\0/p/gradle/wrapper/gradle-wrapper.jar\0"
                              "org.gradle.wrapper.GradleWrapperMain\0--no-daemon\0assemble\0"sv, false, true, false},
        {"java", "-cp\0org.gradle.wrapper.GradleWrapperMainX\0"sv, false, false, false},
        {"/opt/android-studio/jbr/bin/java", "-Xmx2048m\0-Didea.platform.prefix=AndroidStudio\0-cp\0/a/lib/app.jar\0"
                                             "com.intellij.idea.Main\0"sv, false, false, true},
        {"java", "-Didea.platform.prefix=AndroidStudio\0"sv, false, false, false},
        {"java", "-Didea.platform.prefix=Idea\0com.intellij.idea.Main\0"sv, false, false, false},
        {"java", "-Dname=NotAGradleDaemonThing\0"sv, false, false, false},
        {"/bin/kotlin", "org.gradle.launcher.daemon.bootstrap.GradleDaemon\0org.gradle.launcher.GradleMain\0"sv, false, false, false},
        {"javaw", "org.gradle.launcher.daemon.bootstrap.GradleDaemon\0"sv, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        // Every row is put to all three predicates, so a process recognised as one kind is also
        // shown not to be another.
        EXPECT_EQ(platform::isGradleDaemon(row.executable, row.arguments), row.daemon);
        EXPECT_EQ(platform::isGradleClient(row.executable, row.arguments), row.client);
        EXPECT_EQ(platform::isAndroidStudio(row.executable, row.arguments), row.studio);
    }
}

TEST(Settings, NewRulesOffByDefaultStayOffForSettingsWrittenBeforeThem) {
    // Written by a version that had no SDK versions rule: its list could not name it.
    const auto old = CleanerSettings::fromJson(R"({"disabledRules": ["montage"]})");
    // The rules that are off by default are added to the stored list, so loading old settings
    // never switches them on unasked.
    EXPECT_EQ(old.disabledRules,
              (std::set<std::string>{"montage", "android.sdkversions", "docker.buildcache", "models.cache",
                                      "python.caches"}));
    // Written by this version with the rule switched on.
    const auto now = CleanerSettings::fromJson(R"({"disabledRules": ["montage"], "gradleWrapperDays": 30})");
    EXPECT_EQ(now.disabledRules, (std::set<std::string>{"montage", "docker.buildcache", "models.cache",
                                      "python.caches"}));
    CleanerSettings on;
    on.disabledRules.clear();
    on.packageCacheDays = 7;
    // An emptied list has to survive saving: what toJson writes must be enough for fromJson not to
    // add the default-off rules back.
    EXPECT_EQ(CleanerSettings::fromJson(on.toJson()), on);
    // With default settings the SDK versions rule does not run until it is switched on.
    EXPECT_FALSE(CleanerSettings{}.isEnabled(Rules::androidSdkVersions()));
}
