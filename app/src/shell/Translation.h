#pragma once
// The user's language for every text the window shows: the QML views, the model's sentences and
// the store's, which the command line shares in English.

#include <QLocale>
#include <QString>

namespace tarnwick {

/// Loads the translation built into the app for the first of `locale`'s languages that is English
/// (the language of the texts themselves, which needs none) or has one, and installs it for the
/// QML views, the app's own texts and the store's sentences. Call once the application object
/// exists and before any view or model is made. Returns the language installed ("de"), or an empty
/// string when the texts stay English.
QString installTranslation(const QLocale& locale = QLocale());

}  // namespace tarnwick
