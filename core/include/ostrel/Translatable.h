#pragma once
// The seam through which a front end that speaks other languages words what the libraries say. The
// libraries speak English: with no translator installed, as in the command line, every text is
// exactly the English one.
//
// A shown text is marked with OSTREL_TRANSLATABLE (or OSTREL_TRANSLATABLE_COUNTED for one that
// counts, "%n item(s)"), which leaves it exactly that text; the translation tools collect the
// marked texts by these names, so a text that is shown but not marked is never translated.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#define OSTREL_TRANSLATABLE(context, text) text
#define OSTREL_TRANSLATABLE_COUNTED(context, text) text

namespace ostrel {

/// The translation of `source`, an English text marked in `context`, with `count` at 0 or more for
/// a text that counts (its form chosen by it; "%n" may stay, to be filled in) and -1 otherwise.
/// Nothing when the front end has no translation for it. Called from any thread.
using Translator = std::optional<std::string> (*)(const char* context, const char* source, std::int64_t count);

/// Installs the translator that every later text asks; nullptr goes back to English. Meant to be
/// called once at start, before any other thread words a text.
void setTranslator(Translator translator);

/// What the installed translator makes of `source`, or nothing (no translator, no translation).
std::optional<std::string> translated(const char* context, const char* source, std::int64_t count = -1);

/// `text` with "%1" to "%9" replaced by `args` in order, in one pass (a replacement that itself
/// holds "%2" stays as it is), and "%n" by `count` when it is 0 or more.
std::string fillIn(std::string_view text, std::initializer_list<std::string_view> args, std::int64_t count = -1);

/// `source` (English, marked in `context`) in the user's language, "%1" to "%9" filled with `args`.
std::string words(const char* context, const char* source, std::initializer_list<std::string_view> args = {});

/// The same for a text that counts: `source` names both English forms ("%n item(s)"); `one` and
/// `other` are the English for a count of 1 and for every other count. "%n" is the count.
std::string counted(const char* context, const char* source, std::int64_t count, std::string_view one,
                    std::string_view other, std::initializer_list<std::string_view> args = {});

}  // namespace ostrel
