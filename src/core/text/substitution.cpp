#include "substitution.h"

#include "keywordfinder.h"

#include <algorithm>
#include <cstring>

namespace Substitution {

namespace {

// The keyword's rarest bytes are chosen in this much of the text's start.
constexpr int sampleBytes = 16 * 1024;

// Calls onMatch(at) for every occurrence of a non-empty keyword in text, left to right, none overlapping
// the one before. The text's code units are searched as bytes, with the vector search of the byte ways, and
// a hit is taken only where it starts a code unit.
template <typename OnMatch> void forEachMatch(const QString& text, const QString& keyword, OnMatch onMatch)
{
    const int unit = int(sizeof(QChar));
    const char* const bytes = reinterpret_cast<const char*>(text.constData());
    const int size = text.size() * unit;
    KeywordFinder finder(
        QByteArray(reinterpret_cast<const char*>(keyword.constData()), keyword.size() * unit));
    // In UTF-16 every ASCII character holds a zero byte: the finder's defaults, made for UTF-8, would look
    // for that one.
    finder.adaptTo(KeywordFinder::countBytes(bytes, std::min(size, sampleBytes)));
    finder.forEachMatch(bytes, size, 0, [&](int at) {
        if (at % unit != 0)
            return at + 1;
        onMatch(at / unit);
        return at + finder.size();
    });
}

int countOf(const QString& text, const QString& keyword)
{
    if (keyword.isEmpty())
        return text.size() + 1; // between every two code units, and at both ends
    int count = 0;
    forEachMatch(text, keyword, [&count](int) { ++count; });
    return count;
}

QChar* append(QChar* out, const QChar* from, int size)
{
    std::memcpy(out, from, size_t(size) * sizeof(QChar));
    return out + size;
}

// The result of replacing every occurrence, written to out; an empty keyword stands before every code unit
// and at the end.
void writeReplaced(const QString& text, const QString& keyword, const QString& replacement, QChar* out)
{
    const QChar* const in = text.constData();
    const QChar* const with = replacement.constData();
    const int withSize = replacement.size();
    if (keyword.isEmpty()) {
        for (int at = 0; at < text.size(); ++at) {
            out = append(out, with, withSize);
            *out++ = in[at];
        }
        append(out, with, withSize);
        return;
    }
    int from = 0;
    forEachMatch(text, keyword, [&](int at) {
        out = append(out, in + from, at - from);
        out = append(out, with, withSize);
        from = at + keyword.size();
    });
    append(out, in + from, text.size() - from);
}

// spare sized for a result of size code units, its memory reused where it is its own and large enough.
void prepare(QString* spare, int size, qint64 limit)
{
    if (spare->isDetached() && spare->capacity() >= size) {
        spare->resize(size);
        return;
    }
    // Some room to spare, so the next rules that lengthen the text a little need no new buffer.
    *spare = QString();
    spare->reserve(int(std::min(limit, qint64(size) + size / 16)));
    spare->resize(size);
}

} // namespace

bool apply(QString& text, const RuleList& rules, qint64 limit)
{
    return apply(text, rules, nullptr, limit);
}

bool apply(QString& text, const RuleList& rules, QVector<int>* matches, qint64 limit)
{
    // Two buffers take turns: each rule writes its result once, into the one the text before it is not in.
    QString spare;
    if (matches)
        matches->fill(0, rules.size());
    for (int i = 0; i < rules.size(); ++i) {
        int count = 0;
        if (!replaceAll(text, rules.at(i).first, rules.at(i).second, &spare, &count, limit))
            return false;
        if (matches)
            (*matches)[i] = count;
    }
    return true;
}

bool replaceAll(QString& text, const QString& keyword, const QString& replacement, QString* spare, int* count,
                qint64 limit)
{
    *count = countOf(text, keyword);
    const qint64 newSize =
        SizeLimits::sizeAfterReplacing(text.size(), *count, keyword.size(), replacement.size(), limit);
    if (newSize < 0)
        return false;
    if (*count == 0 || keyword == replacement)
        return true;
    prepare(spare, int(newSize), limit);
    writeReplaced(text, keyword, replacement, spare->data());
    text.swap(*spare);
    return true;
}

bool toByteRules(const RuleList& rules, const Encoder& encode, ByteRuleList* byteRules, bool everyRule)
{
    byteRules->clear();
    byteRules->reserve(rules.size());
    for (const Rule& rule : rules) {
        if (rule.first.isEmpty() && rule.second.isEmpty() && !everyRule)
            continue;
        if (rule.first.isEmpty())
            return false;
        if (rule.first == rule.second && !everyRule)
            continue;
        ByteRule byteRule;
        if (!encode(rule.first, &byteRule.keyword) || !encode(rule.second, &byteRule.replacement))
            return false;
        byteRules->append(byteRule);
    }
    return true;
}

bool toUtf8Rules(const RuleList& rules, ByteRuleList* byteRules, bool everyRule)
{
    const auto utf8 = [](const QString& text, QByteArray* bytes) {
        if (!text.isValidUtf16())
            return false;
        *bytes = text.toUtf8();
        return true;
    };
    return toByteRules(rules, utf8, byteRules, everyRule);
}

bool apply(QByteArray& utf8, const ByteRuleList& rules, qint64 limit)
{
    return apply(utf8, rules, nullptr, limit);
}

bool apply(QByteArray& utf8, const ByteRuleList& rules, QVector<int>* matches, qint64 limit)
{
    // One spare buffer and one match list serve all rules: a fresh buffer per rule costs a large file more
    // in page faults than the copying itself.
    QByteArray spare;
    QVector<int> positions;
    if (matches)
        matches->fill(0, rules.size());
    for (int i = 0; i < rules.size(); ++i) {
        positions.clear(); // left as it was where the keyword does not occur
        if (!replaceAll(utf8, rules.at(i).keyword, rules.at(i).replacement, &spare, &positions, limit))
            return false;
        if (matches)
            (*matches)[i] = positions.size();
    }
    return true;
}

bool replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, qint64 limit)
{
    QByteArray spare;
    QVector<int> matches;
    return replaceAll(text, keyword, replacement, &spare, &matches, limit);
}

bool replaceAll(QByteArray& text, const QByteArray& keyword, const QByteArray& replacement, QByteArray* spare,
                QVector<int>* matches, qint64 limit)
{
    const KeywordFinder finder(keyword);
    int at = finder.indexIn(text);
    if (at < 0)
        return text.size() <= limit;
    matches->clear();
    // The match list is one block too; past this many matches it could not grow any further.
    const int maxMatches = 400 * 1024 * 1024;
    for (; at >= 0; at = finder.indexIn(text, at + keyword.size())) {
        if (matches->size() == maxMatches)
            return false;
        matches->append(at);
    }

    const int keywordSize = keyword.size();
    const int replacementSize = replacement.size();
    const qint64 newSize =
        SizeLimits::sizeAfterReplacing(text.size(), matches->size(), keywordSize, replacementSize, limit);
    if (newSize < 0)
        return false;
    const int size = int(newSize);
    if (spare->isDetached() && spare->capacity() >= size) {
        spare->resize(size);
    } else {
        // Some room to spare, so the next rules that lengthen the text a little need no new buffer.
        *spare = QByteArray();
        spare->reserve(int(std::min(limit, newSize + newSize / 16)));
        spare->resize(size);
    }
    char* out = spare->data();
    const char* const in = text.constData();
    int from = 0;
    for (const int match : qAsConst(*matches)) {
        std::memcpy(out, in + from, match - from);
        out += match - from;
        std::memcpy(out, replacement.constData(), replacementSize);
        out += replacementSize;
        from = match + keywordSize;
    }
    std::memcpy(out, in + from, text.size() - from);
    text.swap(*spare);
    return true;
}

} // namespace Substitution
