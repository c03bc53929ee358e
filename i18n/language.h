// The language of velt's windows: Chinese (the texts as written in the code and the window
// definitions) or English (from the embedded translation). Chosen once, before any window is built.
#pragma once
#include <QString>

#include <optional>

namespace velt::i18n {

enum class Language { Chinese, English };

// The language for one locale name as the C library spells it ("zh_CN.UTF-8", "en_US", "de",
// "C", "POSIX", ""): Chinese for any zh locale and for the plain C/POSIX locale, in which the user
// has chosen no language at all; English for every other language.
Language languageForLocaleName(const QString& localeName);

// The locale that decides the language of messages, by the C library's precedence: LC_ALL, then
// LC_MESSAGES, then LANG; the first one that is set and not empty wins, none means "C".
QString messagesLocaleName(const QString& lcAll, const QString& lcMessages, const QString& lang);

// The language of the environment this process runs in (LC_ALL, LC_MESSAGES, LANG).
Language systemLanguage();

// The value of --lang: "zh" or "en" (any case); anything else is nullopt.
std::optional<Language> parseLanguage(const QString& value);
// "zh" or "en".
QString languageCode(Language language);

// Installs the translators of `language` into the running application: for English velt's own
// translation (embedded as ":/translations/velt_en.qm"); for Chinese Qt's own translation
// (qtbase_zh_CN.qm from Qt's translations directory), so that Qt's dialogs and standard buttons
// say "确定" rather than "OK". A second call replaces what the first installed. Returns false when
// velt's English translation could not be loaded (a build fault: it is compiled in); a missing
// Qt translation only leaves Qt's own texts in English.
bool installLanguage(Language language);

// The language installed last (Chinese before any call).
Language currentLanguage();

} // namespace velt::i18n
