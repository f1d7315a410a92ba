#pragma once

#include "rule.h"

#include <QString>
#include <QStringList>

#include <functional>

class QTextCodec;

// The benchmark's material: the rules every case applies and the text files they are applied to, both the
// same on every run, so figures from different runs and machines compare.
namespace Corpus {

// Twenty literal rules: ASCII and Chinese keywords, frequent and never matching, replacements shorter and
// longer than their keywords, and one rule that works on what an earlier one put in.
RuleList rules();

// The rule of corpus h, which makes every match three times as long: abc -> abcabcabc.
RuleList lengtheningRules();
// Its text, of at least units UTF-16 code units: the lines generate() writes, one ASCII word in four "abc".
QString lengtheningText(qint64 units);

// count files named f00000.txt, f00001.txt, ... of about bytesPerFile each (in UTF-8): text mixing ASCII and
// Chinese, every line ended by CR LF. Every file holds frequent keywords, so every file changes. With a
// codec, the same text is saved in that encoding instead of UTF-8.
bool generate(const QString& folder, int count, qint64 bytesPerFile, QString* error,
              QTextCodec* codec = nullptr);

// For one file far larger than memory should hold (corpus g): a block of the lines generate() writes, of
// about blockBytes and ending with a line end, which the file repeats. No rule's keyword holds a line end, so
// whatever a rewrite makes of the file is what it makes of the block, repeated: checked block by block.
QByteArray block(qint64 blockBytes);
// The file at path made of count blocks in a row, written block by block.
bool generateRepeated(const QString& path, const QByteArray& block, int count, QString* error);
// Empty when the file at path is expected repeated count times, else the first difference; read in pieces.
QString checkRepeated(const QString& path, const QByteArray& expected, int count);

// Every file of from rewritten into to with rewrite(content); false with error when one could not be.
bool transform(const QString& from, const QString& to,
               const std::function<QByteArray(const QByteArray&)>& rewrite, QString* error);

// The ".txt" files of a folder, sorted, as absolute paths.
QStringList files(const QString& folder);

// Byte-for-byte comparison of two folders' files of the same names. Empty when equal, else the first
// difference.
QString compareFolders(const QString& expected, const QString& actual);

// Empty when every file of changed differs from its original in pristine (a run that wrote nothing, or the
// old content, is caught here), else the first file that did not change.
QString checkAllChanged(const QString& pristine, const QString& changed);

// Recursive copy; the copies are on disk before it returns, so no case pays for another's writing back.
bool copyFolder(const QString& from, const QString& to, QString* error);

} // namespace Corpus
