// Reads a Qt Linguist .ts file: every message with its context, source, translation and state.
#pragma once
#include <QFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <vector>

namespace i18ntest {

// One message entry as readTsFile fills it in; its context is the text of the last context <name>
// read before the message started.
struct TsMessage {
    QString context;
    QString source;
    QString translation; // numerus forms joined by '\n' '\n'
    QString type;        // "", "unfinished", "vanished", "obsolete"
    bool numerus = false;
    // Set as soon as a <translation> element is met, even when its text turns out empty, so an
    // empty translation and a missing one can be told apart.
    bool hasTranslation = false;
};

struct TsFile {
    QString language;
    QString sourceLanguage;
    std::vector<TsMessage> messages;
    // Empty when the file opened and parsed; on a parse error the messages read up to that point
    // are kept beside the reason.
    QString error;

    // Linear search returning the first message whose context and source both match, or nullptr;
    // the pointer stays valid only while messages is not resized.
    const TsMessage* find(const QString& context, const QString& source) const
    {
        for (const TsMessage& m : messages)
            if (m.context == context && m.source == source)
                return &m;
        return nullptr;
    }
};

// Text of the current element up to its end; lupdate writes a CR as <byte value="xd"/>.
inline QString elementText(QXmlStreamReader& xml)
{
    QString text;
    const QString name = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("byte")) {
            // The value attribute loses its first character to mid(1) and the rest is read as hex,
            // so "xd" from the comment above gives 0xD; an unparsable value gives 0.
            text += QChar(xml.attributes().value(QLatin1String("value")).mid(1).toUInt(nullptr, 16));
        } else if (xml.isEndElement() && xml.name() == name) {
            break;
        }
    }
    return text;
}

inline TsFile readTsFile(const QString& path)
{
    TsFile ts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ts.error = QStringLiteral("cannot open %1").arg(path);
        return ts;
    }
    QXmlStreamReader xml(&file);
    QString context;
    // Points into ts.messages at the message being read; it is taken right after push_back, so a
    // reallocation never leaves it stale, and cleared at </message> so <name> is again read as a
    // context name.
    TsMessage* message = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("TS")) {
                ts.language = xml.attributes().value(QLatin1String("language")).toString();
                ts.sourceLanguage = xml.attributes().value(QLatin1String("sourcelanguage")).toString();
            } else if (name == QLatin1String("name") && !message) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                ts.messages.push_back(TsMessage{});
                message = &ts.messages.back();
                message->context = context;
                message->numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            } else if (message && name == QLatin1String("source")) {
                message->source = elementText(xml);
            } else if (message && name == QLatin1String("translation")) {
                message->hasTranslation = true;
                message->type = xml.attributes().value(QLatin1String("type")).toString();
                // A numerus translation has no direct text: its forms come from the <numerusform>
                // children handled below.
                if (!message->numerus) {
                    message->translation = elementText(xml);
                }
            } else if (message && name == QLatin1String("numerusform")) {
                const QString form = elementText(xml);
                // An empty form leaves a visible marker, which everyEntryFinished reports as a
                // missing translation.
                if (form.isEmpty())
                    message->translation += QStringLiteral("\n\n<empty form>");
                else
                    message->translation += (message->translation.isEmpty() ? QString() : QStringLiteral("\n\n")) + form;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            message = nullptr;
        }
    }
    if (xml.hasError())
        ts.error = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber());
    return ts;
}

// Chinese, Japanese and Korean characters, their punctuation and the full-width forms ("：", "，").
inline bool isCjk(QChar c)
{
    const char16_t u = c.unicode();
    // Any UTF-16 surrogate half counts, so every character outside the Basic Multilingual Plane is
    // treated as CJK whatever it is.
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F)
        || (u >= 0xFF00 && u <= 0xFFEF) || c.isSurrogate();
}

inline bool hasCjk(const QString& text)
{
    for (const QChar c : text)
        if (isCjk(c))
            return true;
    return false;
}

} // namespace i18ntest
