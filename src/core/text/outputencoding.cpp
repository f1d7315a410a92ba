/*
 * Ties each output target to its names, codec and byte-order mark in one constant table, which
 * every function here searches or lists from the top, so that a new target needs a row there and
 * no other change in these functions.
 */
#include "outputencoding.h"

#include <QTextCodec>

namespace {

struct Entry
{
    OutputEncoding::Target target;
    const char* name;
    const char* shown;
    const char* codec; // null for Keep
    // Read up to its first zero byte, so a mark that contains one, like that of UTF-32, could not
    // be kept here.
    const char* mark;
};

// all() returns this order, and entryOf falls back to the first row, so Keep has to stay there.
const Entry entries[] = {
    {OutputEncoding::Target::Keep, "keep", "", nullptr, ""},
    {OutputEncoding::Target::Utf8, "utf-8", "UTF-8", "UTF-8", ""},
    {OutputEncoding::Target::Utf8WithMark, "utf-8-bom", "UTF-8 BOM", "UTF-8", "\xEF\xBB\xBF"},
    {OutputEncoding::Target::Gbk, "gbk", "GBK", "GBK", ""},
    {OutputEncoding::Target::Gb18030, "gb18030", "GB18030", "GB18030", ""},
    {OutputEncoding::Target::Big5, "big5", "Big5", "Big5", ""},
    {OutputEncoding::Target::Utf16LittleEndianWithMark, "utf-16le-bom", "UTF-16LE BOM", "UTF-16LE",
     "\xFF\xFE"},
};

const Entry& entryOf(OutputEncoding::Target target)
{
    for (const Entry& entry : entries) {
        if (entry.target == target)
            return entry;
    }
    return entries[0];
}

} // namespace

namespace OutputEncoding {

QVector<Target> all()
{
    QVector<Target> targets;
    for (const Entry& entry : entries)
        targets.append(entry.target);
    return targets;
}

QString name(Target target)
{
    return QLatin1String(entryOf(target).name);
}

bool fromName(const QString& name, Target* target)
{
    for (const Entry& entry : entries) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            *target = entry.target;
            return true;
        }
    }
    return false;
}

QString shownName(Target target)
{
    return QLatin1String(entryOf(target).shown);
}

QTextCodec* codec(Target target)
{
    const char* const codecName = entryOf(target).codec;
    // Also null where Qt has no codec of that name, so null alone does not mean Keep.
    return codecName ? QTextCodec::codecForName(codecName) : nullptr;
}

QByteArray byteOrderMark(Target target)
{
    return QByteArray(entryOf(target).mark);
}

} // namespace OutputEncoding
