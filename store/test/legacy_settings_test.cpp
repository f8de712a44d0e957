// The preferences file against the library that wrote it before: values that Qt's QSettings
// stored in its native format (as every earlier release did, under the same names) read back byte
// for byte from the place it chose, and what the store writes reads back the same through
// QSettings, so that an earlier release still understands the file. Built only where Qt is.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "PreferencesFile.h"
#include "TempTree.h"
#include "quillmere/PreferencesStore.h"

namespace fs = std::filesystem;
using quillmere::store::PreferencesStore;
using quillmere::store::detail::PreferencesFile;
using quillmere::store::detail::StoredValue;

namespace {

std::string bytesOf(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// Byte strings that exercise every rule of the format: each byte value, escapes followed by hex
// digits, the characters that make a value quoted, spaces at the ends, an empty one, and settings
// JSON as the app writes it (a path that is not UTF-8 escaped inside).
std::vector<QByteArray> awkwardBytes() {
    QByteArray every;
    for (int b = 0; b < 256; ++b) every.append(static_cast<char>(b));
    QByteArray reversed = every;
    std::reverse(reversed.begin(), reversed.end());
    return {every,
            reversed,
            QByteArray("\x01" "a\x7f" "F\0" "1", 6),
            QByteArray("a,b;c=d \"q\" \\ end"),
            QByteArray("  spaces at both ends  "),
            QByteArray(),
            QByteArray("@ByteArray(inner)"),
            QByteArray(R"({"excludedPaths":["~/a,b",{"escaped":"~/raw%FF"}],"dryRun":true})"),
            QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 and \xff\xfe lone")};
}

TEST(LegacySettings, WhatQSettingsStoredReadsBackByteForByteFromItsOwnPlace) {
    ostrel::test::TempTree tree{ostrel::test::dir("home"), ostrel::test::dir("config")};
    ::setenv("HOME", (tree / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tree / "config").c_str(), 1);
    const PreferencesStore store;
    ASSERT_TRUE(store.earlierFile());

    const std::int64_t totals[] = {0, 307200, -5, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    int row = 0;
    for (const QByteArray& bytes : awkwardBytes()) {
        const std::int64_t total = totals[row++ % std::size(totals)];
        SCOPED_TRACE("row " + std::to_string(row));
        {
            // Exactly as the release before opened its store.
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quillmere.app"),
                               QStringLiteral("Quillmere"));
            settings.setFallbacksEnabled(false);
            settings.setValue(QStringLiteral("settings"), bytes);
            settings.setValue(QStringLiteral("lifetimeSaved"), QVariant::fromValue(static_cast<qlonglong>(total)));
            settings.sync();
            ASSERT_EQ(settings.status(), QSettings::NoError);
            ASSERT_EQ(fs::path(settings.fileName().toStdString()), *store.earlierFile()) << "the place Qt chose";
        }
        std::string why;
        const auto file = PreferencesFile::read(*store.earlierFile(), why);
        ASSERT_TRUE(file) << why;
        EXPECT_EQ(file->value("settings"), StoredValue::ofBytes(bytesOf(bytes)));
        EXPECT_EQ(PreferencesStore(*store.earlierFile()).readLifetimeSaved().total, total);
    }
}

TEST(LegacySettings, WhatTheStoreWritesQSettingsReadsBackTheSame) {
    ostrel::test::TempTree tree{ostrel::test::dir("config")};
    int row = 0;
    for (const QByteArray& bytes : awkwardBytes()) {
        SCOPED_TRACE("row " + std::to_string(++row));
        // A file per row: QSettings reads a file again only when its size or modification time
        // in milliseconds changed.
        const fs::path path = tree / ("config/row" + std::to_string(row) + ".conf");
        {
            // Another program's key and section, which the store keeps as they are.
            QSettings other(QString::fromStdString(path.string()), QSettings::IniFormat);
            other.setValue(QStringLiteral("window/size"), QStringLiteral("800, 600"));
            other.setValue(QStringLiteral("note"), QStringLiteral("a; b = c"));
        }
        std::string why;
        auto file = PreferencesFile::read(path, why);
        ASSERT_TRUE(file) << why;
        file->set("settings", StoredValue::ofBytes(bytesOf(bytes)));
        file->set("lifetimeSaved", StoredValue::ofInteger(-row * 1'000'000'007LL));
        ASSERT_FALSE(file->write(path));

        QSettings settings(QString::fromStdString(path.string()), QSettings::IniFormat);
        ASSERT_EQ(settings.status(), QSettings::NoError);
        EXPECT_EQ(settings.value(QStringLiteral("settings")), QVariant(bytes));
        EXPECT_EQ(settings.value(QStringLiteral("lifetimeSaved")).toLongLong(), -row * 1'000'000'007LL);
        EXPECT_EQ(settings.value(QStringLiteral("window/size")), QVariant(QStringLiteral("800, 600")));
        EXPECT_EQ(settings.value(QStringLiteral("note")), QVariant(QStringLiteral("a; b = c")));
        EXPECT_EQ(settings.allKeys().size(), 4);
    }
}

}  // namespace
