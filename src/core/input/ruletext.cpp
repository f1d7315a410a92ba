#include "ruletext.h"

QStringList ruleTextLines(const QString& text)
{
    QString trimmed = text;
    while (trimmed.endsWith(QLatin1Char('\n')))
        trimmed.chop(1);
    return trimmed.split(QLatin1Char('\n'));
}

QString ruleTextFromLines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

bool pairRuleLines(const QStringList& keywords, QStringList* replacements)
{
    if (keywords.size() < replacements->size())
        return false;
    while (replacements->size() < keywords.size())
        replacements->append(QString());
    return true;
}

QString plainTextFromDocumentText(const QString& rawText)
{
    // The document marks its frames with these two non-characters; they stand where line breaks show.
    constexpr ushort beginningOfFrame = 0xfdd0;
    constexpr ushort endOfFrame = 0xfdd1;

    QString text = rawText;
    for (QChar& c : text) {
        const ushort code = c.unicode();
        if (code == QChar::ParagraphSeparator || code == QChar::LineSeparator || code == beginningOfFrame ||
            code == endOfFrame)
            c = QLatin1Char('\n');
    }
    return text;
}
