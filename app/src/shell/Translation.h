#pragma once
// The user's language for every text the window shows: the QML views, the model's sentences and
// the store's, which the command line shares in English.

#include <QLocale>
#include <QString>
#include <QStringList>

namespace tarnwick {

/// Loads the translation built into the app for the first of `locale`'s languages that is English
/// (the language of the texts themselves, which needs none) or has one, and installs it for the
/// QML views, the app's own texts and the store's sentences. Call once the application object
/// exists and before any view or model is made. Returns the language installed ("de"), or an empty
/// string when the texts stay English.
QString installTranslation(const QLocale& locale = QLocale());

/// The language to load for a user who reads `uiLanguages` (most wanted first, "de-DE" or "de_CH"
/// style) when translations exist for `available` ("de"): the first of them met before any English
/// one, or an empty string for English.
QString chooseLanguage(const QStringList& uiLanguages, const QStringList& available);

}  // namespace tarnwick
