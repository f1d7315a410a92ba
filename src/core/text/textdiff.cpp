/*
 * Compares two texts line by line and lists the result as rows that are same, removed, added or
 * skipped. Both texts are split into lines, the equal lines at either end are set aside, and the
 * middle becomes a script of keep, remove and add steps that is replayed into rows. The replay
 * gathers removals and the additions after them into blocks, within which paired lines get
 * character marks from the same edit search. Thinning the rows to those near a change is a
 * separate last pass. Nothing is kept between calls.
 */
#include "textdiff.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace {

using TextDiff::Line;

// Beyond this many differences the middle of a text is shown as taken out whole and put in whole: finding
// the shortest way costs time in proportion to the lines times the differences.
constexpr int maxLineDifferences = 1000;
constexpr int maxCharacterDifferences = 200;
// Measured on both lines together, after their equal ends are cut off.
constexpr int maxComparedLineLength = 10000;

// One step of an edit script: Keep moves on in both sequences, Remove only in the old one, Add
// only in the new one.
enum class Op
{
    Keep,
    Remove,
    Add,
};

// Myers' shortest edit script for a[0..n) -> b[0..m). False where it takes more than maxD edits.
bool shortestEdit(int n, int m, const std::function<bool(int, int)>& equal, int maxD, QVector<Op>* ops)
{
    const int max = qMin(n + m, maxD);
    const int offset = max + 1;
    // v[offset + k] is the furthest x reached on diagonal k = x - y. Neighbours k - 1 and k + 1
    // are read for k from -max to max, so the indexes run from 0 to 2 * max + 2.
    QVector<int> v(2 * max + 3, 0);
    QVector<QVector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        // Saved before round d writes, so trace.at(d) is the state after d - 1 edits, which the
        // way back needs to tell where edit d came from.
        trace.append(v);
        for (int k = -d; k <= d; k += 2) {
            // At k = -d only an addition from k + 1 can lead here, at k = d only a removal from k
            // - 1. Between them the larger x wins, and a tie goes to the removal.
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                   : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && equal(x, y)) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return false;
    // Back from the end, each step of d undoing one edit and the diagonal run after it.
    QVector<Op> reversed;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const QVector<int>& prev = trace.at(d);
        const int k = x - y;
        const bool down = k == -d || (k != d && prev[offset + k - 1] < prev[offset + k + 1]);
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = prev[offset + prevK];
        const int prevY = prevX - prevK;
        // Walks back the equal run to the point just after edit d. For "ab" to "b", d is 1 and the
        // end (2, 1) lies on k = 1: one Keep leads to (1, 0), then the Remove to (0, 0).
        while (x > (down ? prevX : prevX + 1) && y > (down ? prevY + 1 : prevY)) {
            reversed.append(Op::Keep);
            --x;
            --y;
        }
        reversed.append(down ? Op::Add : Op::Remove);
        x = prevX;
        y = prevY;
    }
    // What is left is the equal run round 0 made before the first edit.
    while (x > 0 && y > 0) {
        reversed.append(Op::Keep);
        --x;
        --y;
    }
    ops->clear();
    for (int i = reversed.size() - 1; i >= 0; --i)
        ops->append(reversed.at(i));
    return true;
}

// Positions must come in rising order to be joined: 3, 4, 7 give (3, 2) and (7, 1).
void addRange(QVector<QPair<int, int>>* ranges, int at)
{
    if (!ranges->isEmpty() && ranges->last().first + ranges->last().second == at)
        ++ranges->last().second;
    else
        ranges->append({at, 1});
}

// The characters of a changed line that differ from the line it replaces.
void markCharacters(Line* removed, Line* added)
{
    const QString& a = removed->text;
    const QString& b = added->text;
    int prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a.at(prefix) == b.at(prefix))
        ++prefix;
    // The suffix stops where the prefix ended, so no character counts twice: "aa" to "aaa" has
    // prefix 2, suffix 0 and one added character at 2.
    int suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix))
        ++suffix;
    const int n = a.size() - prefix - suffix;
    const int m = b.size() - prefix - suffix;
    QVector<Op> ops;
    if (n + m <= maxComparedLineLength &&
        shortestEdit(
            n, m, [&](int i, int j) { return a.at(prefix + i) == b.at(prefix + j); }, maxCharacterDifferences,
            &ops)) {
        int i = prefix;
        int j = prefix;
        for (Op op : qAsConst(ops)) {
            if (op == Op::Keep) {
                ++i;
                ++j;
            } else if (op == Op::Remove) {
                addRange(&removed->changed, i++);
            } else {
                addRange(&added->changed, j++);
            }
        }
        return;
    }
    // Too long or too different: all between the equal ends is marked as one range on each side.
    if (n > 0)
        removed->changed.append({prefix, n});
    if (m > 0)
        added->changed.append({prefix, m});
}

// A line feed at the end gives an empty last line, so losing that final break shows as one removed
// empty line.
QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// One block of removed lines followed by added ones: each removed line is paired with the added line at the
// same place for its character marks.
void appendChange(QVector<Line>* out, const QVector<Line>& removed, const QVector<Line>& added)
{
    QVector<Line> r = removed;
    QVector<Line> a = added;
    // Surplus lines on the longer side have no partner and get no marks.
    for (int i = 0; i < qMin(r.size(), a.size()); ++i)
        markCharacters(&r[i], &a[i]);
    *out += r;
    *out += a;
}

QVector<Line> allLines(const QStringList& old, const QStringList& now)
{
    int prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old.at(prefix) == now.at(prefix))
        ++prefix;
    int suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old.at(old.size() - 1 - suffix) == now.at(now.size() - 1 - suffix))
        ++suffix;
    const int n = old.size() - prefix - suffix;
    const int m = now.size() - prefix - suffix;

    QVector<Line> out;
    for (int i = 0; i < prefix; ++i)
        out.append({Line::Same, old.at(i), i + 1, i + 1, {}});
    QVector<Line> removed;
    QVector<Line> added;
    auto flush = [&] {
        appendChange(&out, removed, added);
        removed.clear();
        added.clear();
    };
    QVector<Op> ops;
    bool edited = false;
    // With equal counts the search is skipped: A, B turned into B, A shows as two changed lines,
    // with neither kept.
    if (n != m) {
        // Lines compared by a hash first: most comparisons are between different lines.
        QVector<uint> oldHashes(n);
        QVector<uint> newHashes(m);
        for (int i = 0; i < n; ++i)
            oldHashes[i] = qHash(old.at(prefix + i));
        for (int j = 0; j < m; ++j)
            newHashes[j] = qHash(now.at(prefix + j));
        edited = shortestEdit(
            n, m,
            [&](int i, int j) {
                // Different lines can share a hash, so the text decides.
                return oldHashes.at(i) == newHashes.at(j) && old.at(prefix + i) == now.at(prefix + j);
            },
            maxLineDifferences, &ops);
    }
    if (!edited) {
        // As many lines before as after (no rule added or took out a line break), line i became line i.
        ops.clear();
        // Also reached when the search gave up: with n = 3 and m = 5, three lines pair by place
        // and the last two are added.
        for (int i = 0; i < qMin(n, m); ++i) {
            const bool same = old.at(prefix + i) == now.at(prefix + i);
            ops << (same ? Op::Keep : Op::Remove);
            if (!same)
                ops << Op::Add;
        }
        for (int i = qMin(n, m); i < n; ++i)
            ops << Op::Remove;
        for (int j = qMin(n, m); j < m; ++j)
            ops << Op::Add;
    }
    int i = prefix;
    int j = prefix;
    for (Op op : qAsConst(ops)) {
        if (op == Op::Keep) {
            flush();
            out.append({Line::Same, old.at(i), i + 1, j + 1, {}});
            ++i;
            ++j;
        } else if (op == Op::Remove) {
            // A removal after an addition opens a new block, so Remove, Add, Remove, Add pairs
            // each removed line with the added line right after it.
            if (!added.isEmpty())
                flush();
            removed.append({Line::Removed, old.at(i), i + 1, 0, {}});
            ++i;
        } else {
            added.append({Line::Added, now.at(j), 0, j + 1, {}});
            ++j;
        }
    }
    // The last block has to go out before the equal lines at the end, where i and j now stand.
    flush();
    for (int s = 0; s < suffix; ++s, ++i, ++j)
        out.append({Line::Same, old.at(i), i + 1, j + 1, {}});
    return out;
}

QVector<Line> withContext(const QVector<Line>& lines, int context)
{
    QVector<bool> shown(lines.size(), false);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).kind == Line::Same)
            continue;
        for (int near = qMax(0, i - context); near <= qMin(lines.size() - 1, i + context); ++near)
            shown[near] = true;
    }
    QVector<Line> out;
    for (int i = 0; i < lines.size();) {
        if (shown.at(i)) {
            out.append(lines.at(i++));
            continue;
        }
        const int first = i;
        while (i < lines.size() && !shown.at(i))
            ++i;
        Line skipped;
        skipped.kind = Line::Skipped;
        skipped.oldNumber = lines.at(first).oldNumber;
        skipped.newNumber = lines.at(i - 1).oldNumber;
        out.append(skipped);
    }
    return out;
}

} // namespace

namespace TextDiff {

QVector<Line> compare(const QString& before, const QString& after, int context)
{
    const QVector<Line> lines = allLines(linesOf(before), linesOf(after));
    return context < 0 ? lines : withContext(lines, context);
}

// Gives the same answer with or without context, since thinning drops only Same rows.
bool hasChanges(const QVector<Line>& lines)
{
    for (const Line& line : lines) {
        if (line.kind == Line::Removed || line.kind == Line::Added)
            return true;
    }
    return false;
}

} // namespace TextDiff
