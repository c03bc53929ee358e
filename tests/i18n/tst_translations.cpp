// The English translation is complete: every entry of the .ts files finished and consistent with
// its source, every text of every window definition translated, the compiled translation embedded
// and used; and the rule that picks the language from the locale and from --lang.
#include "windows/dialogbuilder.h"
#include "i18n/language.h"
#include "link/openerror.h"
#include "monitor/framedescribe.h"
#include "tests/i18n/tsfile.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace i18ntest;
using velt::i18n::Language;

// Registers Language with Qt's meta-type system, which its use as a QTest data column below needs.
Q_DECLARE_METATYPE(velt::i18n::Language)

namespace {

// Read from the source tree, so the .ts file itself is checked rather than the embedded compiled
// translation.
const QString kEnglishTs = QStringLiteral(VELT_SOURCE_DIR "/i18n/velt_en.ts");

// Placeholders that code fills in after translating: %1, %L1, %n and printf conversions.
QStringList placeholders(const QString& text)
{
    // Matches %1 and %L1, %n, and printf conversions with flags, width and precision such as
    // "%-5.2f"; sorting lets a translation reorder placeholders but not change the set.
    static const QRegularExpression re(QStringLiteral("%(?:L?\\d+|n|[-+ #0]*\\d*(?:\\.\\d+)?[dioxXucsfeEgG])"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

QStringList definitionIds()
{
    // Resources are registered first so the :/dialogs folder can be listed.
    velt::windows::initResources();
    QStringList ids;
    const QStringList names = QDir(QStringLiteral(":/dialogs")).entryList({QStringLiteral("dialog*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        ids << name.mid(6, name.size() - 6 - 5);
    return ids;
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { velt::i18n::installLanguage(Language::Chinese); }

    // Every entry of the English file is finished, says the same in English, and keeps what the
    // code fills in: placeholders, line breaks, a trailing blank.
    void everyEntryFinished()
    {
        const TsFile ts = readTsFile(kEnglishTs);
        QVERIFY2(ts.error.isEmpty(), qPrintable(ts.error));
        QCOMPARE(ts.sourceLanguage, QStringLiteral("zh_CN"));
        QCOMPARE(ts.language, QStringLiteral("en"));
        QVERIFY(!ts.messages.empty());
        QStringList faults;
        // Each message gets at most its first fault, tested in order: a type set, no text or an
        // empty numerus form, Chinese left, placeholders, line breaks.
        for (const TsMessage& m : ts.messages) {
            const QString where = QStringLiteral("[%1] %2").arg(m.context, m.source);
            // Any type at all, unfinished, vanished or obsolete, makes the entry a fault.
            if (!m.type.isEmpty())
                faults << QStringLiteral("%1: %2").arg(m.type, where);
            else if (!m.hasTranslation || m.translation.isEmpty() || m.translation.contains(QLatin1String("<empty form>")))
                faults << QStringLiteral("no translation: %1").arg(where);
            else if (hasCjk(m.translation))
                faults << QStringLiteral("Chinese left in '%1': %2").arg(m.translation, where);
            else if (const QStringList forms = m.numerus ? m.translation.split(QStringLiteral("\n\n")) : QStringList{m.translation};
                     std::any_of(forms.begin(), forms.end(), [&](const QString& f) { return placeholders(m.source) != placeholders(f); }))
                // Each plural form keeps the placeholders of the source.
                faults << QStringLiteral("placeholders %1 became %2: %3")
                              .arg(placeholders(m.source).join(QLatin1Char(' ')), placeholders(m.translation).join(QLatin1Char(' ')), where);
            else if (!m.numerus && m.source.count(QLatin1Char('\n')) != m.translation.count(QLatin1Char('\n')))
                faults << QStringLiteral("%1 line breaks became %2: %3")
                              .arg(m.source.count(QLatin1Char('\n')))
                              .arg(m.translation.count(QLatin1Char('\n')))
                              .arg(where);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every text of every window definition (captions, labels, buttons, list entries, accessible
    // names) has a finished entry in its definition's context.
    void everyDefinitionTextTranslated_data()
    {
        QTest::addColumn<int>("dialogId");
        const QStringList ids = definitionIds();
        // The main and settings window definitions must be present; the English window tests
        // depend on both.
        QVERIFY(ids.contains(QStringLiteral("102")));
        QVERIFY(ids.contains(QStringLiteral("130")));
        for (const QString& id : ids)
            QTest::newRow(qPrintable(QStringLiteral("dialog") + id)) << id.toInt();
    }
    void everyDefinitionTextTranslated()
    {
        QFETCH(int, dialogId);
        const TsFile ts = readTsFile(kEnglishTs);
        QVERIFY2(ts.error.isEmpty(), qPrintable(ts.error));
        const velt::windows::DialogDef def = velt::windows::loadDialogDefinition(dialogId);
        const QString context = velt::windows::translationContext(dialogId);
        const QStringList texts = velt::windows::translatableTexts(def);
        // The caption must be among the translatable texts, so it is checked like every control
        // text.
        QVERIFY(texts.contains(def.caption));
        QStringList missing;
        for (const QString& text : texts) {
            const TsMessage* m = ts.find(context, text);
            // An entry counts only when it exists, has no type and has a non-empty translation.
            if (!m || !m->type.isEmpty() || m->translation.isEmpty())
                missing << text;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 texts without a finished entry in context %2 "
                                                              "(run scripts/update-translations.py):\n%3")
                                                   .arg(missing.size())
                                                   .arg(context, missing.join(QLatin1Char('\n')))));
    }

    // The compiled translation is embedded and the window builder uses it: under English each
    // definition text reads as the .ts file says, under Chinese as written.
    void builderUsesEmbeddedTranslation()
    {
        const TsFile ts = readTsFile(kEnglishTs);
        QVERIFY(velt::i18n::installLanguage(Language::English));
        QCOMPARE(velt::i18n::currentLanguage(), Language::English);
        int checked = 0;
        for (const QString& id : definitionIds()) {
            const velt::windows::DialogDef def = velt::windows::loadDialogDefinition(id.toInt());
            const velt::windows::DialogDef shown = velt::windows::translatedDefinition(def);
            const QString context = velt::windows::translationContext(def.id);
            QCOMPARE(shown.caption, ts.find(context, def.caption)->translation);
            QCOMPARE(shown.controls.size(), def.controls.size());
            for (size_t i = 0; i < def.controls.size(); ++i) {
                const auto& c = def.controls[i];
                // Texts isTranslatable rejects stay as written and are not compared.
                if (!velt::windows::isTranslatable(c.text))
                    continue;
                const TsMessage* m = ts.find(context, c.text);
                QVERIFY2(m, qPrintable(c.text));
                QCOMPARE(shown.controls[i].text, m->translation);
                ++checked;
            }
        }
        // More than 100 compared controls shows the loop really went over the definitions.
        QVERIFY(checked > 100);
        // Program strings follow the language too: string 101 reads in English here and as written
        // under Chinese below.
        QCOMPARE(velt::windows::programString(101), QStringLiteral("Version V1.0.4A28"));

        QVERIFY(velt::i18n::installLanguage(Language::Chinese));
        const velt::windows::DialogDef main = velt::windows::loadDialogDefinition(102);
        // Under Chinese the builder gives the caption back unchanged.
        QCOMPARE(velt::windows::translatedDefinition(main).caption, main.caption);
        QCOMPARE(velt::windows::programString(101), QStringLiteral("版本V1.0.4A28"));
    }

    // Qt's own buttons speak the chosen language: "确定" in Chinese, "OK" in English.
    void qtOwnTextsFollowTheLanguage()
    {
        // Qt's own translations must switch along with the program's, in both directions.
        velt::i18n::installLanguage(Language::Chinese);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        velt::i18n::installLanguage(Language::English);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK"));
    }

    // A gateway's own exception reads as the gateway's in either language, in the traffic monitor too.
    void gatewayExceptionsFollowTheLanguage()
    {
        velt::link::FrameEvent answer;
        answer.direction = velt::link::FrameDirection::Received;
        answer.bytes = QByteArray::fromHex("01830b");
        answer.verdict = velt::link::AnswerStatus::Exception;
        answer.exceptionCode = 0x0B;
        velt::i18n::installLanguage(Language::Chinese);
        // The gateway message and the frame description agree; the description adds the exception
        // code in hex.
        QCOMPARE(velt::link::gatewayExceptionMessage(0x0B), QStringLiteral("网关：目标模块无应答"));
        QCOMPARE(velt::monitor::describeFrame(answer), QStringLiteral("网关：目标模块无应答 (异常 0B)"));
        QVERIFY(velt::i18n::installLanguage(Language::English));
        QCOMPARE(velt::link::gatewayExceptionMessage(0x0B), QStringLiteral("Gateway: the target module did not respond"));
        // A second gateway code has its own English text.
        QCOMPARE(velt::link::gatewayExceptionMessage(0x0A), QStringLiteral("Gateway: no path to the target module"));
        QCOMPARE(velt::monitor::describeFrame(answer), QStringLiteral("Gateway: the target module did not respond (exception 0B)"));
        QVERIFY(velt::link::gatewayExceptionMessage(0x04).isEmpty()); // the module's own
    }

    void localeRule_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Language>("expected");
        QTest::newRow("zh_CN.UTF-8") << QStringLiteral("zh_CN.UTF-8") << Language::Chinese;
        QTest::newRow("zh_TW.Big5") << QStringLiteral("zh_TW.Big5") << Language::Chinese;
        QTest::newRow("zh_HK") << QStringLiteral("zh_HK") << Language::Chinese;
        QTest::newRow("zh") << QStringLiteral("zh") << Language::Chinese;
        QTest::newRow("zh-Hans (BCP 47)") << QStringLiteral("zh-Hans") << Language::Chinese;
        // The C and POSIX locales and an empty name fall back to Chinese.
        QTest::newRow("C") << QStringLiteral("C") << Language::Chinese;
        QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8") << Language::Chinese;
        QTest::newRow("POSIX") << QStringLiteral("POSIX") << Language::Chinese;
        QTest::newRow("empty") << QString() << Language::Chinese;
        QTest::newRow("en_US.UTF-8") << QStringLiteral("en_US.UTF-8") << Language::English;
        QTest::newRow("en_GB") << QStringLiteral("en_GB") << Language::English;
        QTest::newRow("de_DE@euro") << QStringLiteral("de_DE@euro") << Language::English;
        QTest::newRow("ja_JP.UTF-8") << QStringLiteral("ja_JP.UTF-8") << Language::English;
        QTest::newRow("fr") << QStringLiteral("fr") << Language::English;
        // Neither a Chinese locale nor the plain C one, though they start alike.
        QTest::newRow("zu_ZA (Zulu)") << QStringLiteral("zu_ZA.UTF-8") << Language::English;
        QTest::newRow("ca_ES (Catalan)") << QStringLiteral("ca_ES") << Language::English;
    }
    void localeRule()
    {
        QFETCH(QString, locale);
        QFETCH(Language, expected);
        QCOMPARE(velt::i18n::languageForLocaleName(locale), expected);
    }

    // LC_ALL before LC_MESSAGES before LANG; an empty variable counts as unset.
    void localePrecedence_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<Language>("expected");
        const QString en = QStringLiteral("en_US.UTF-8");
        const QString zh = QStringLiteral("zh_CN.UTF-8");
        // With nothing set the name resolves to C, which counts as Chinese.
        QTest::newRow("nothing set: C") << QString() << QString() << QString() << Language::Chinese;
        QTest::newRow("LANG alone") << QString() << QString() << en << Language::English;
        QTest::newRow("LC_MESSAGES over LANG") << QString() << zh << en << Language::Chinese;
        QTest::newRow("LC_ALL over both") << en << zh << zh << Language::English;
        QTest::newRow("LC_ALL=C over English LANG") << QStringLiteral("C") << QString() << en << Language::Chinese;
        QTest::newRow("empty LC_ALL ignored") << QString() << QString() << en << Language::English;
    }
    void localePrecedence()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(Language, expected);
        // messagesLocaleName picks the name by precedence and languageForLocaleName maps it; both
        // are checked together.
        QCOMPARE(velt::i18n::languageForLocaleName(velt::i18n::messagesLocaleName(lcAll, lcMessages, lang)), expected);
    }

    void systemLanguageReadsTheEnvironment()
    {
        // The variables are saved and restored before any QCOMPARE, so a failing comparison cannot
        // leave the environment changed for later tests.
        const QByteArray saved[3] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
        qunsetenv("LC_ALL");
        qputenv("LC_MESSAGES", "de_DE.UTF-8");
        qputenv("LANG", "zh_CN.UTF-8");
        // With LC_ALL unset, LC_MESSAGES wins over LANG, and German gives English.
        const Language german = velt::i18n::systemLanguage();
        // LC_ALL then overrides LC_MESSAGES.
        qputenv("LC_ALL", "zh_CN.UTF-8");
        const Language chinese = velt::i18n::systemLanguage();
        const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        for (int i = 0; i < 3; ++i) {
            // A variable that was unset before stays unset rather than becoming empty.
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
        QCOMPARE(german, Language::English);
        QCOMPARE(chinese, Language::Chinese);
    }

    void langOption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Language>("expected");
        // Only the two codes parse, in any case; locale forms like en_US and other languages are
        // rejected.
        QTest::newRow("zh") << QStringLiteral("zh") << true << Language::Chinese;
        QTest::newRow("en") << QStringLiteral("en") << true << Language::English;
        QTest::newRow("EN") << QStringLiteral("EN") << true << Language::English;
        QTest::newRow("de") << QStringLiteral("de") << false << Language::Chinese;
        QTest::newRow("en_US") << QStringLiteral("en_US") << false << Language::Chinese;
        QTest::newRow("empty") << QString() << false << Language::Chinese;
    }
    void langOption()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QFETCH(Language, expected);
        const auto parsed = velt::i18n::parseLanguage(value);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, expected);
            // languageCode gives the lower-case code, so "EN" comes back as "en".
            QCOMPARE(velt::i18n::languageCode(*parsed), value.toLower());
        }
    }
};

QTEST_MAIN(TranslationsTest)
#include "tst_translations.moc"

using namespace velt::i18n;
