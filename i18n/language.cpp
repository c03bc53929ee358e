/*
 * Chooses the window language from a locale name, the environment or a --lang value, and installs
 * the matching Qt translators. installLanguage is the only function that changes state. It drops
 * every translator installed before, records the language for currentLanguage, gives the register
 * module a translating function or none, and loads the new translators. The installed() list owns
 * each QTranslator, so it lives exactly as long as Qt holds it.
 */
#include "i18n/language.h"

#include "link/registers.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

namespace velt::i18n {
namespace {

// Chinese until installLanguage first runs.
Language g_current = Language::Chinese;

// A function-local static, so the owning list exists on first use whichever function reaches it
// first.
std::vector<std::unique_ptr<QTranslator>>& installed()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

// Each translator is detached from the application before it is destroyed, so Qt never keeps a
// pointer to a deleted object.
void removeInstalled()
{
    for (const auto& t : installed())
        QCoreApplication::removeTranslator(t.get());
    installed().clear();
}

// A translator that fails to load or to install is destroyed when this returns; only one Qt
// accepted joins the owned list.
bool load(const QString& name, const QString& directory)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, directory))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    installed().push_back(std::move(translator));
    return true;
}

} // namespace

Language languageForLocaleName(const QString& localeName)
{
    // "zh_CN.UTF-8@modifier": only the language part before '_', '.', '@' or '-' counts.
    QString language = localeName.trimmed();
    // Example: in "zh_CN.UTF-8" the '_' at index 2 cuts the text to "zh"; "C.UTF-8" becomes "C".
    for (qsizetype i = 0; i < language.size(); ++i) {
        if (QStringView(u"_.@-").contains(language[i])) {
            language.truncate(i);
            break;
        }
    }
    if (language.isEmpty() || language == QLatin1String("C") || language == QLatin1String("POSIX"))
        return Language::Chinese;
    if (language.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0)
        return Language::Chinese;
    return Language::English;
}

QString messagesLocaleName(const QString& lcAll, const QString& lcMessages, const QString& lang)
{
    // The arguments are tried in precedence order through pointers; an empty string counts as
    // unset.
    for (const QString* value : {&lcAll, &lcMessages, &lang})
        if (!value->isEmpty())
            return *value;
    return QStringLiteral("C");
}

Language systemLanguage()
{
    // The environment is read on every call; nothing is cached.
    return languageForLocaleName(messagesLocaleName(qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
                                                    qEnvironmentVariable("LANG")));
}

std::optional<Language> parseLanguage(const QString& value)
{
    if (value.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0)
        return Language::Chinese;
    if (value.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        return Language::English;
    return std::nullopt;
}

QString languageCode(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

bool installLanguage(Language language)
{
    // Removing first is what makes a second call replace the first one's translators instead of
    // adding to them.
    removeInstalled();
    g_current = language;
    // The Qt-free text functions of the module's registers.
    link::setTextTranslator(language == Language::English
                          ? link::TextTranslator([](const char* source) { return QCoreApplication::translate("velt", source).toStdString(); })
                          : link::TextTranslator(nullptr));
    const QString qtDirectory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (language == Language::Chinese) {
        // The code's own texts are Chinese already; only Qt's dialogs and buttons need a translation.
        load(QStringLiteral("qtbase_zh_CN"), qtDirectory);
        // Chinese reports success whatever the Qt file's load returned.
        return true;
    }
    // Qt's texts are English already; its English file only adds plural forms.
    load(QStringLiteral("qtbase_en"), qtDirectory);
    // Qt searches the translator installed last first, so velt_en is consulted before qtbase_en.
    // Only this load decides the result.
    return load(QStringLiteral("velt_en"), QStringLiteral(":/translations"));
}

Language currentLanguage() { return g_current; }

} // namespace velt::i18n
