#pragma once

#include <QtGlobal>

// How large a file's content may be, and the checked arithmetic that keeps every size within those bounds.
// Qt 5 holds a byte array or a string in one block of at most 2 GiB and computes its sizes in int: a size
// beyond that does not fail cleanly but crashes or wraps. Every size that content may grow to is therefore
// computed in 64 bits first and compared with these bounds before anything is allocated.
namespace SizeLimits {

// The content of one file and its rewritten form where they are held whole, as bytes (a little below 2 GiB).
// Files on the ways on the bytes are streamed above streamFromBytes and have no limit.
constexpr qint64 maxFileBytes = qint64(2047) * 1024 * 1024;

// Above this size a file is rewritten piece by piece on the ways on the bytes (StreamRewrite), in memory that
// does not grow with it, and without a limit of its own; so is a smaller one whose result would grow beyond.
constexpr qint64 streamFromBytes = qint64(8) * 1024 * 1024;

// A text held as UTF-16. The bound leaves room for what Qt's converters allocate on the way: encoding a text
// reserves up to four bytes per code unit, and decoding those bytes again reserves one code unit per byte.
constexpr qint64 maxTextUnits = qint64(240) * 1024 * 1024;

// The size after replacing `matches` occurrences of a keyword of keywordSize by a replacement of
// replacementSize, or -1 when it would exceed limit (or when an input is negative).
inline qint64 sizeAfterReplacing(qint64 size, qint64 matches, qint64 keywordSize, qint64 replacementSize,
                                 qint64 limit)
{
    if (size < 0 || matches < 0 || keywordSize < 0 || replacementSize < 0 || limit < 0)
        return -1;
    // More matches than the text has room for: the counts are wrong, not the text too large.
    if (keywordSize > 0 ? matches > size / keywordSize : matches - 1 > size)
        return -1;
    if (replacementSize <= keywordSize) {
        // matches * keywordSize <= size: no overflow.
        const qint64 shrunk = size - matches * (keywordSize - replacementSize);
        return shrunk <= limit ? shrunk : -1;
    }
    const qint64 growth = replacementSize - keywordSize;
    if (size > limit || (matches > 0 && growth > (limit - size) / matches))
        return -1;
    return size + matches * growth;
}

// size + extra, or -1 when that exceeds limit.
inline qint64 sizeAfterAdding(qint64 size, qint64 extra, qint64 limit)
{
    if (size < 0 || extra < 0 || size > limit || extra > limit - size)
        return -1;
    return size + extra;
}

// The largest size a text of `size` can reach through a rule whose keyword and replacement have these sizes,
// whatever it holds: every keyword-sized piece replaced (an empty keyword matches size + 1 times). Above
// limit the text must be counted before it is changed. -1 when even that bound exceeds limit.
inline qint64 worstSizeAfterRule(qint64 size, qint64 keywordSize, qint64 replacementSize, qint64 limit)
{
    if (size < 0 || size > limit)
        return -1;
    const qint64 matches = keywordSize == 0 ? size + 1 : size / keywordSize;
    return sizeAfterReplacing(size, matches, keywordSize, replacementSize, limit);
}

} // namespace SizeLimits
