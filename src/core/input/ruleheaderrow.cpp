/*
 * Recognises a title row by looking up its first two cells, normalised by plain(), in two fixed
 * sets of Chinese and English titles; both must match, so a rule whose keyword is "find" is not a
 * header by that alone.
 */
#include "ruleheaderrow.h"

#include <QSet>

namespace {

QSet<QString> wordSet(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromUtf8(word));
    return set;
}

// Titles must be listed trimmed and in lower case, the form plain() returns.
const QSet<QString>& keywordTitles()
{
    static const QSet<QString> titles = wordSet(
        {"关键字", "关键词", "被替换关键字", "被替换内容", "被替换文本", "替换前", "原内容", "原文", "查找",
         "查找内容", "查找文本", "keyword", "keywords", "find", "find what", "search", "original"});
    return titles;
}

const QSet<QString>& replacementTitles()
{
    static const QSet<QString> titles =
        wordSet({"替换内容", "预替换内容", "欲替换内容", "替换为", "替换成", "替换", "替换后", "替换文本",
                 "新内容", "replacement", "replacements", "replace", "replace with"});
    return titles;
}

} // namespace

bool RuleHeaderRow::looksLikeHeader(const QStringList& row)
{
    if (row.size() < 2)
        return false;
    return keywordTitles().contains(plain(row.at(0))) && replacementTitles().contains(plain(row.at(1)));
}

QString RuleHeaderRow::plain(const QString& cell)
{
    QString text = cell.trimmed().toCaseFolded();
    // Trimmed again after the colons: "Find :" becomes "find ", then "find".
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))) // ":" or the full-width "："
        text.chop(1);
    return text.trimmed();
}
