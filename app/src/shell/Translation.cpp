#include "shell/Translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <algorithm>
#include <optional>
#include <string>

#include "ostrel/FormatBytes.h"
#include "ostrel/Translatable.h"

namespace tarnwick {

namespace {

// Lives as long as the process: the libraries may word a text on any thread until the end.
QTranslator* appTranslator = nullptr;

std::optional<std::string> libraryTranslation(const char* context, const char* source, std::int64_t count) {
    if (!appTranslator) return std::nullopt;
    const int n = count < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(count, 1 << 30));
    const QString text = appTranslator->translate(context, source, nullptr, n);
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// The language part of a UI language name: "de" of "de-DE" and of "de_CH".
QString languageOf(const QString& uiLanguage) {
    const qsizetype cut = uiLanguage.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    return (cut < 0 ? uiLanguage : uiLanguage.left(cut)).toLower();
}

}  // namespace

QString chooseLanguage(const QStringList& uiLanguages, const QStringList& available) {
    for (const QString& wanted : uiLanguages) {
        const QString language = languageOf(wanted);
        // English is what the texts are written in; a language after it in the list is not wanted.
        if (language == QLatin1String("en") || language == QLatin1String("c")) return {};
        if (available.contains(language)) return language;
    }
    return {};
}

QString installTranslation(const QLocale& locale) {
    if (appTranslator) return {};
    // Figures follow the locale whatever the language of the words.
    ostrel::setDisplaySeparators(locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString());
    QStringList available;
    for (const QString& file : QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("tarnwick_*.qm")}))
        available << file.mid(9, file.size() - 9 - 3);
    const QString language = chooseLanguage(locale.uiLanguages(), available);
    if (language.isEmpty()) return {};
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/tarnwick_") + language + QStringLiteral(".qm"))) {
        delete translator;
        return {};
    }
    QCoreApplication::installTranslator(translator);
    appTranslator = translator;
    ostrel::setTranslator(&libraryTranslation);
    // Qt's own words (the folder dialog's buttons) where this system has them.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return language;
}

}  // namespace tarnwick
