#pragma once

#include "rewrite.h"

namespace Rewrite {

// For a code page of one- and two-byte characters (GBK, Big5, ...; see CodePageTable): the bytes and
// failure of viaText, found on the bytes block by block. False, with nothing done, where the way through
// the text is needed: a codec that does not qualify, a byte-order mark (the file is read in the mark's
// encoding), a rule with an empty keyword or with characters the code page lacks, bytes the table does not
// know (invalid, or characters of more than two bytes), or the text after the rules wanted (for content that
// fits in a string). Like viaUtf8Bytes, up to SizeLimits::maxFileBytes in and out, where the way through the
// text takes SizeLimits::maxTextUnits. With matches, counts as viaText does.
bool viaCodePageBytes(const QByteArray& content, const RuleList& rules, QTextCodec* codec, bool wantText,
                      Result* result, QVector<int>* matches = nullptr,
                      qint64 limit = SizeLimits::maxFileBytes);

} // namespace Rewrite
