/*
 * Checks which Android system images are offered for deletion, and how the configs of virtual
 * devices name the images they need. Each table row builds a fresh tree with two images and at
 * most one config.ini, then compares what the rule still offers. The second test reads the set of
 * named images directly, from several devices at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "TempTree.h"
#include "ostrel/Rules.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

const std::string kImages = "home/Library/Android/sdk/system-images/";
const std::string k33 = kImages + "android-33/google_apis/arm64-v8a";
const std::string k35 = kImages + "android-35/google_apis_playstore/arm64-v8a";

std::vector<std::string> found(const TempTree& tree) {
    std::vector<std::string> out;
    // The added slash makes the cut below remove the separator too, leaving paths that start with
    // home/.
    const auto root = tree.root().native() + "/";
    for (const auto& p : Rules::androidSystemImages().find(tree.environment(), {})) out.push_back(p.native().substr(root.size()));
    // Sorting makes the comparison independent of the order in which the folders are read.
    std::sort(out.begin(), out.end());
    return out;
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // rule reads it.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(AndroidSystemImages, OnlyImagesNoVirtualDeviceNames) {
    struct Row {
        const char* name;
        std::string device;                 // folder name below ~/.android/avd, empty: no avd folder at all
        std::optional<std::string> config;  // config.ini text, empty: none
        std::vector<std::string> expected;
    };
    // A config names an image relative to the SDK folder: this is k35 without
    // home/Library/Android/sdk/.
    const std::string key35 = "system-images/android-35/google_apis_playstore/arm64-v8a";
    // Values are compared as exact text once spaces, tabs and trailing slashes are cut. With // at
    // the end key35 still matches, so only k33 is offered; with ./ in front, other capitals or a
    // trailing CR it does not, and both are offered.
    const std::vector<Row> rows{
        {"trailing slash", "Pixel.avd", "avd.ini.encoding=UTF-8\nimage.sysdir.1=" + key35 + "/\n", {k33}},
        {"no trailing slash", "Pixel.avd", "image.sysdir.1=" + key35 + "\n", {k33}},
        {"two trailing slashes, no final newline", "Pixel.avd", "image.sysdir.1=" + key35 + "//", {k33}},
        {"spaces and tabs around the value", "Pixel.avd", "image.sysdir.1 =  \t" + key35 + "/ \t\n", {k33}},
        {"any key starting image.sysdir", "Pixel.avd", "image.sysdir.2=" + key35 + "\n", {k33}},
        {"empty lines between", "Pixel.avd", "\n\nhw.ramSize=2048\n\nimage.sysdir.1=" + key35 + "\n\n", {k33}},
        {"other letter case does not match", "Pixel.avd", "image.sysdir.1=System-Images/android-35/google_apis_playstore/arm64-v8a/\n",
         {k33, k35}},
        {"a leading ./ does not match", "Pixel.avd", "image.sysdir.1=./" + key35 + "\n", {k33, k35}},
        {"indented key is not an image line", "Pixel.avd", "  image.sysdir.1=" + key35 + "\n", {k33, k35}},
        {"key in other case is not an image line", "Pixel.avd", "Image.Sysdir.1=" + key35 + "\n", {k33, k35}},
        {"line without =", "Pixel.avd", "image.sysdir.1 " + key35 + "\n", {k33, k35}},
        {"CR LF endings are not trimmed", "Pixel.avd", "image.sysdir.1=" + key35 + "\r\n", {k33, k35}},
        {"not UTF-8: the file names nothing", "Pixel.avd", "name=\xFF\nimage.sysdir.1=" + key35 + "\n", {k33, k35}},
        {"device folder extension in capitals", "Pixel.AVD", "image.sysdir.1=" + key35 + "\n", {k33, k35}},
        {"device without config.ini", "Pixel.avd", std::nullopt, {k33, k35}},
        {"no virtual devices at all", "", std::nullopt, {k33, k35}},
        {"both named by one device", "Pixel.avd",
         "image.sysdir.1=" + key35 + "\nimage.sysdir.2=system-images/android-33/google_apis/arm64-v8a/\n", {}},
    };
    for (const auto& row : rows) {
        // One stray file lies on each of the three levels above an image. None is a folder, so
        // none may appear in a result.
        TempTree tree{dir(k33), dir(k35), file(kImages + "android-34/google_apis/readme.txt"),
                      file(kImages + "android-36/stray.txt"), file(kImages + "package.xml")};
        if (!row.device.empty()) {
            fs::create_directories(tree / ("home/.android/avd/" + row.device));
            if (row.config) writeText(tree / ("home/.android/avd/" + row.device + "/config.ini"), *row.config);
        }
        EXPECT_EQ(found(tree), row.expected) << row.name;
    }
}

TEST(AndroidReferencedImages, NormalisedValuesOfEveryDevice) {
    TempTree tree;
    // The three slashes are cut from the first value. The other two are empty after trimming and
    // become the same empty string, which the set holds once.
    writeText(tree / "home/.android/avd/A.avd/config.ini",
              "image.sysdir.1=system-images/x/y/z///\nimage.sysdir.2=\nimage.sysdir.3=  \t\n");
    writeText(tree / "home/.android/avd/B.avd/config.ini", "image.sysdir.1=\tsystem-images/p/q/r\n");
    // The key is right, but an .ini file beside the device folders is not a device.
    writeText(tree / "home/.android/avd/C.ini", "image.sysdir.1=system-images/not/a/device\n");
    fs::create_directories(tree / "home/.android/avd/D.avd/config.ini");  // a folder, not a file
    // A pipe with no writer would block a plain read forever.
    fs::create_directories(tree / "home/.android/avd/E.avd");
    ASSERT_EQ(::mkfifo((tree / "home/.android/avd/E.avd/config.ini").c_str(), 0600), 0);
    // Only A and B contribute. The folder in D and the pipe in E are passed over without an error.
    EXPECT_EQ(Rules::androidReferencedImages(tree.environment()),
              (std::set<std::string>{"", "system-images/p/q/r", "system-images/x/y/z"}));
    TempTree empty;
    EXPECT_TRUE(Rules::androidReferencedImages(empty.environment()).empty());
}
