#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class QTextCodec;

// The encodings a run can write its files in instead of the one each was read in. Keep is the default: every
// file in the encoding it was read in, as every run before wrote it.
namespace OutputEncoding {

enum class Target
{
    Keep,
    Utf8,
    Utf8WithMark,
    Gbk,
    Gb18030,
    Big5,
    Utf16LittleEndianWithMark,
};

// Every target, Keep first, in the order the front ends list them.
QVector<Target> all();

// The name the command line and the settings use: keep, utf-8, utf-8-bom, gbk, gb18030, big5,
// utf-16le-bom. Read without regard to case; false, with *target unchanged, for any other name.
QString name(Target target);
bool fromName(const QString& name, Target* target);

// How the target is shown: the encoding's usual name, "UTF-8 BOM" for the one with a mark. Empty for Keep.
QString shownName(Target target);

// The codec that writes the target; null for Keep.
QTextCodec* codec(Target target);
// The byte-order mark that opens a file in the target: empty where it has none.
QByteArray byteOrderMark(Target target);

} // namespace OutputEncoding
