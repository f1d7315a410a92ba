/*
 * Converts between rule cells and the lines of two text boxes, where the line number is what pairs
 * a keyword with its replacement. Going to the boxes, firstTextBoxBreak finds cells that cannot be
 * shown and ruleTextFromCells writes the rest one per line. Coming back, plainTextFromDocumentText
 * normalises the breaks, ruleTextLines splits, and pairRuleLines evens out the two lists.
 */
#include "ruletext.h"

namespace {

// A document marks its frames with these two non-characters; they stand where line breaks show.
constexpr ushort beginningOfFrame = 0xfdd0;
constexpr ushort endOfFrame = 0xfdd1;

} // namespace

QStringList ruleTextLines(const QString& text)
{
    QString trimmed = text;
    // "a\n\nb\n\n" becomes three lines: a, an empty one, b. Splitting an empty string still yields
    // one empty line.
    while (trimmed.endsWith(QLatin1Char('\n')))
        trimmed.chop(1);
    return trimmed.split(QLatin1Char('\n'));
}

QString ruleTextFromLines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

QString ruleTextLineFromCell(const QString& cell)
{
    QString line = cell;
    // CR LF goes first; replaced separately, its two characters would become two typed breaks.
    line.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    line.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString ruleTextFromCells(const QStringList& cells)
{
    QStringList lines;
    lines.reserve(cells.size());
    for (const QString& cell : cells)
        lines << ruleTextLineFromCell(cell);
    return ruleTextFromLines(lines);
}

bool breaksLineInTextBox(QChar c)
{
    const ushort code = c.unicode();
    return code == QChar::LineSeparator || code == QChar::ParagraphSeparator || code == beginningOfFrame ||
           code == endOfFrame;
}

TextBoxBreak firstTextBoxBreak(const QStringList& keywords, const QStringList& replacements)
{
    for (int row = 0; row < keywords.size(); ++row) {
        // A replacement list shorter than the keywords reads as empty cells here.
        const QString cells[] = {keywords.at(row), replacements.value(row)};
        for (int column = 0; column < 2; ++column) {
            for (const QChar c : cells[column]) {
                if (breaksLineInTextBox(c))
                    return {row, column, c};
            }
        }
    }
    return {};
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
    QString text = rawText;
    for (QChar& c : text) {
        if (breaksLineInTextBox(c))
            c = QLatin1Char('\n');
    }
    return text;
}
