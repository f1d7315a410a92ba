/*
 * Holds the ways of applying replacement rules to a file's bytes against one another: through
 * decoded text, on UTF-8 bytes, on code page bytes, and through Rewrite::rewrite. Helpers in the
 * anonymous namespace build a plain answer from QString calls, and the tests compare errors,
 * bytes, kept text and match counts with it or between the ways. Tables of named rows pin down
 * edge cases, together with whether a byte way accepts them; random files from fixed seeds then
 * try further combinations. A byte way declines by returning false, and its result is then not
 * looked at.
 */
#include "codepagerewrite.h"
#include "rewrite.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

// Test columns are stored by metatype, so addColumn and QFETCH do not compile for these types
// without the declarations.
Q_DECLARE_METATYPE(RuleList)
Q_DECLARE_METATYPE(FileText::Error)

namespace {

// Qt owns the codec it hands out, so callers must not delete it.
QTextCodec* codec(const char* name)
{
    return QTextCodec::codecForName(name);
}

QString decoded(QTextCodec* codec, const QByteArray& bytes)
{
    // With IgnoreHeader a leading mark is decoded as an ordinary U+FEFF instead of being
    // swallowed. The "second mark stays" row depends on it: the first mark is cut off by hand and
    // the second has to survive as text.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(bytes.constData(), bytes.size(), &state);
}

QByteArray encoded(QTextCodec* codec, const QString& text)
{
    // A converter state without this flag would make the Unicode codecs put a byte-order mark in
    // front of the output.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->fromUnicode(text.constData(), text.size(), &state);
}

// The reference for files that decode cleanly: mark stripped, carriage returns dropped, a chain of
// QString::replace calls, line feeds widened, encoded without mark.
QByteArray reference(const QByteArray& content, const RuleList& rules, QTextCodec* fileCodec)
{
    // The mark outranks fileCodec for reading but not for writing: marked content under GBK is
    // decoded as UTF-8, loses its three mark bytes, and is still encoded as GBK at the end.
    const QByteArray utf8Mark("\xEF\xBB\xBF");
    const bool marked = content.startsWith(utf8Mark);
    QString text = decoded(marked ? codec("UTF-8") : fileCodec, marked ? content.mid(3) : content);
    // Carriage returns must go before the rules run, so that the keyword "x\ny" matches "x\r\ny".
    // One that a rule inserts afterwards stays: "a\n" with a replaced by "\r" ends as "\r\r\n".
    text.remove(QLatin1Char('\r'));
    // Later rules see what earlier ones wrote: "ab" under a to b, then b to c, becomes "bb" and
    // then "cc".
    for (const Rule& rule : rules)
        text.replace(rule.first, rule.second, Qt::CaseSensitive);
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return encoded(fileCodec, text);
}

// Reads both literals as UTF-8, so the compiler has to keep the Chinese characters in this source
// as UTF-8 bytes. A lone surrogate cannot be written this way; rows that need one build the pair
// by hand.
Rule rule(const char* keyword, const char* replacement)
{
    return {QString::fromUtf8(keyword), QString::fromUtf8(replacement)};
}

// The reference for match counts: a chain of QString::replace calls, each rule's count being the number of
// occurrences QString::indexOf finds when every search resumes after the last match (QString::count would
// count overlapping ones, which the replacement does not replace: "aa" in "aaa").
QVector<int> referenceCounts(const QByteArray& utf8, const RuleList& rules)
{
    QString text = QString::fromUtf8(utf8);
    text.remove(QLatin1Char('\r'));
    QVector<int> counts;
    for (const Rule& rule : rules) {
        // An empty keyword matches in front of every UTF-16 code unit and once at the end: 3 times
        // in "ab", once in an empty text. The loop below must skip it, as a search for nothing
        // would succeed without ever advancing.
        int count = rule.first.isEmpty() ? text.size() + 1 : 0;
        for (int at = 0; !rule.first.isEmpty() && (at = text.indexOf(rule.first, at)) >= 0;
             at += rule.first.size())
            ++count;
        counts.append(count);
        // Replacing comes after counting, because a rule's count belongs to the text as the
        // earlier rules left it.
        text.replace(rule.first, rule.second, Qt::CaseSensitive);
    }
    return counts;
}

// Counts from every way the content can take, each checked against the reference; the bytes must be the
// ones the way gives without counting.
void checkCounts(const QByteArray& content, const RuleList& rules)
{
    // The content must be valid UTF-8, since the expected counts come from its decoded text; the
    // same counts then serve for the GBK copy. A failing QCOMPARE leaves just this helper, so a
    // caller that goes on afterwards has to ask whether the test has failed.
    const QVector<int> expected = referenceCounts(content, rules);
    QTextCodec* utf8 = codec("UTF-8");
    QVector<int> counts;
    const Rewrite::Result viaText = Rewrite::viaText(content, rules, utf8, false, &counts);
    QCOMPARE(counts, expected);
    // Counting must not alter the outcome, so the bytes are compared with a run that was given no
    // vector.
    QCOMPARE(viaText.bytes, Rewrite::viaText(content, rules, utf8, false).bytes);
    for (const bool wantText : {true, false}) {
        Rewrite::Result viaBytes;
        // Cleared before each further way, so that counts left by the previous one can neither
        // pass for the new ones nor stand in front of them.
        counts.clear();
        // Declining is allowed here, for instance for an empty keyword. Which inputs must be
        // accepted is settled by the bytesApply column of the other tests.
        if (Rewrite::viaUtf8Bytes(content, rules, wantText, &viaBytes, &counts)) {
            QCOMPARE(counts, expected);
            QCOMPARE(viaBytes.bytes, viaText.bytes);
        }
    }
    counts.clear();
    QCOMPARE(Rewrite::rewrite(content, rules, utf8, false, &counts).bytes, viaText.bytes);
    QCOMPARE(counts, expected);

    // The same text in GBK, counted on its bytes where they serve.
    QTextCodec* gbk = codec("GBK");
    const QString text = decoded(utf8, content);
    // GBK has no emoji, so such content ends the check here. The rules are not tested: a
    // replacement may still bring in a character GBK lacks, and the counts are expected to be
    // right even then.
    if (!gbk->canEncode(text))
        return;
    const QByteArray inGbk = encoded(gbk, text);
    QVector<int> gbkCounts;
    const Rewrite::Result gbkText = Rewrite::viaText(inGbk, rules, gbk, false, &gbkCounts);
    QCOMPARE(gbkCounts, expected);
    Rewrite::Result viaCodePage;
    gbkCounts.clear();
    if (Rewrite::viaCodePageBytes(inGbk, rules, gbk, false, &viaCodePage, &gbkCounts)) {
        QCOMPARE(gbkCounts, expected);
        QCOMPARE(viaCodePage.bytes, gbkText.bytes);
    }
    gbkCounts.clear();
    QCOMPARE(Rewrite::rewrite(inGbk, rules, gbk, false, &gbkCounts).bytes, gbkText.bytes);
    QCOMPARE(gbkCounts, expected);
}

} // namespace

// Qt Test finds the tests through the meta-object, which is why they are private slots. A slot
// whose name ends in _data fills a table, and the slot of the same name without that ending runs
// once per row; the two tests without a table run once.
class TestRewrite : public QObject
{
    Q_OBJECT
private slots:
    void bothWaysAgree_data();
    void bothWaysAgree();
    void bothWaysAgreeOnRandomFiles();
    void throughText_data();
    void throughText();
    void codePageBytesAgree_data();
    void codePageBytesAgree();
    void codePageBytesAgreeOnRandomFiles_data();
    void codePageBytesAgreeOnRandomFiles();
    void matchCounts_data();
    void matchCounts();
    void matchCountsOnRandomFiles();
};

void TestRewrite::bothWaysAgree_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<RuleList>("rules");
    // True when viaUtf8Bytes must take the job, which is not the same as succeeding: for invalid
    // UTF-8 it accepts and reports the error itself.
    QTest::addColumn<bool>("bytesApply");
    QTest::addColumn<FileText::Error>("error");

    using E = FileText::Error;
    auto row = [](const char* name, const QByteArray& content, RuleList rules, bool bytesApply, E error) {
        QTest::newRow(name) << content << rules << bytesApply << error;
    };
    // The literal is split after the mark because a hex escape swallows all hex digits that
    // follow, and "a" is one. The lone carriage return vanishes, giving "a\r\nb\r\ncd" without the
    // mark.
    row("no rules: crlf, no mark",
        QByteArray("\xEF\xBB\xBF"
                   "a\nb\r\nc\rd"),
        {}, true, E::None);
    row("chain", QByteArray("ab\r\nab"), {rule("a", "b"), rule("b", "c")}, true, E::None);
    // Without its carriage returns the content is "x\ny\nx\ny"; the two matches leave "z\nz",
    // written as "z\r\nz".
    row("keyword with line feed across crlf", QByteArray("x\r\ny\r\nx\ny"), {rule("x\ny", "z")}, true,
        E::None);
    row("replacement with line feed", QByteArray("a,b,c"), {rule(",", "\n")}, true, E::None);
    // The second rule must find the carriage return the first one wrote: "ab\nab" becomes
    // "\rb\n\rb", then "Z\nZ". Dropping carriage returns after the rules instead of before would
    // lose both matches.
    row("rule puts a carriage return", QByteArray("ab\r\nab"), {rule("a", "\r"), rule("\rb", "Z")}, true,
        E::None);
    row("rule puts a carriage return before lf", QByteArray("a\n"), {rule("a", "\r")}, true, E::None);
    row("chinese", QString::fromUtf8("你好，世界\r\n你好").toUtf8(), {rule("你好", "再见"), rule("世界", "")},
        true, E::None);
    // The size goes from 2000 to 1000 and up to 3000, so neither the input's size nor the first
    // result's is enough room.
    row("shrinking and growing", QByteArray(2000, 'a'), {rule("aa", "b"), rule("b", "ccc")}, true, E::None);
    row("no match", QByteArray("abc"), {rule("zzz", "y")}, true, E::None);
    row("empty file", QByteArray(), {rule("a", "b")}, true, E::None);
    row("mark only", QByteArray("\xEF\xBB\xBF"), {rule("a", "b")}, true, E::None);
    row("second mark stays",
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                   "a"),
        {}, true, E::None);
    row("no-op rules only", QByteArray("a\n"), {rule("", ""), rule("a", "a")}, true, E::None);
    // Gaps lie between code units, not bytes: 你 has two gaps in text but four in its three UTF-8
    // bytes. Hence an empty keyword is left to the text, here giving "xaxbx\r\nx".
    row("empty keyword", QByteArray("ab\n"), {rule("", "x")}, false, E::None);
    row("empty keyword on empty file", QByteArray(), {rule("", "x")}, false, E::None);
    // The emoji is two code units, so an x lands between them and leaves two lone surrogates,
    // which UTF-8 cannot encode.
    row("empty keyword splits a surrogate pair", QString::fromUtf8("😀").toUtf8(), {rule("", "x")}, false,
        E::Unencodable);
    row("lone surrogate in replacement", QByteArray("a"), {{QStringLiteral("a"), QString(QChar(0xD800))}},
        false, E::Unencodable);
    // C0 80 is an overlong form of the zero character, which UTF-8 forbids. It counts as
    // undecodable, not as a NUL byte.
    row("invalid utf-8", QByteArray("a\xC0\x80"), {rule("a", "b")}, true, E::Undecodable);
    // E4 BD are the first two bytes of the three-byte 你.
    row("cut at the end", QByteArray("a\xE4\xBD"), {}, true, E::Undecodable);
    row("gbk bytes", QByteArray("\xC4\xE3\xBA\xC3"), {}, true, E::Undecodable);
    // The length is passed because a QByteArray built from the bare literal would stop at the NUL.
    row("nul byte", QByteArray("a\0b", 3), {}, true, E::NotText);
    // NUL takes precedence: the answer is NotText although the invalid byte comes first.
    row("nul byte and invalid", QByteArray("\xFF\0", 2), {}, true, E::NotText);
    // The mark makes these eight bytes UTF-16, so the zero bytes in them belong to characters and
    // are no reason for NotText.
    row("utf-16 mark",
        QByteArray("\xFF\xFE"
                   "a\0\r\0\n\0",
                   8),
        {rule("a", "b")}, false, E::None);
}

void TestRewrite::bothWaysAgree()
{
    QFETCH(QByteArray, content);
    QFETCH(RuleList, rules);
    QFETCH(bool, bytesApply);
    QFETCH(FileText::Error, error);

    QTextCodec* utf8 = codec("UTF-8");
    // The text is asked for here so that it can be compared with the text kept by the way on
    // bytes.
    const Rewrite::Result viaText = Rewrite::viaText(content, rules, utf8, true);
    QCOMPARE(viaText.error, error);
    // reference() knows just the UTF-8 mark and would misread UTF-16 content. That row is checked
    // for its error and for agreement with rewrite() instead.
    if (error == FileText::Error::None && !content.startsWith("\xFF\xFE"))
        QCOMPARE(viaText.bytes, reference(content, rules, utf8));

    // On bytes both with the text kept (whole text) and without (block by block).
    for (const bool wantText : {true, false}) {
        Rewrite::Result viaBytes;
        QCOMPARE(Rewrite::viaUtf8Bytes(content, rules, wantText, &viaBytes), bytesApply);
        if (bytesApply) {
            QCOMPARE(viaBytes.error, viaText.error);
            QCOMPARE(viaBytes.bytes, viaText.bytes);
            // The kept text is compared only where it was asked for and the file had no error.
            if (error == FileText::Error::None && wantText)
                QCOMPARE(viaBytes.text, viaText.text);
        }
    }

    const Rewrite::Result chosen = Rewrite::rewrite(content, rules, utf8, false);
    QCOMPARE(chosen.error, viaText.error);
    QCOMPARE(chosen.bytes, viaText.bytes);
    QVERIFY2(chosen.text.isEmpty(), "the text was kept though not asked for");
}

void TestRewrite::bothWaysAgreeOnRandomFiles()
{
    // "\r" and "\n" also stand alone so that line ends form across pieces. The mark comes last in
    // the literal because fromUtf8 drops one at the very start.
    const QStringList pieces =
        QString::fromUtf8("a|b|\r|\n|\r\n|你|好|😀|\xEF\xBB\xBF").split(QLatin1Char('|'));
    // A fixed seed gives the same files on every run, so a failing round can be repeated.
    QRandomGenerator random(7);
    auto randomText = [&](int maxPieces) {
        QString text;
        // bounded() excludes its upper end, hence the + 1: the count runs from 0 to maxPieces, and
        // empty texts occur.
        for (int i = random.bounded(maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    QTextCodec* utf8 = codec("UTF-8");
    for (int round = 0; round < 2000; ++round) {
        const QByteArray content = randomText(30).toUtf8();
        RuleList rules;
        for (int i = random.bounded(4); i > 0; --i) {
            QString keyword = randomText(3);
            // An empty keyword would make viaUtf8Bytes decline, and the checks below demand that
            // it accepts each file.
            rules.append({keyword.isEmpty() ? QStringLiteral("b") : keyword, randomText(3)});
        }
        Rewrite::Result viaBytes;
        QVERIFY(Rewrite::viaUtf8Bytes(content, rules, true, &viaBytes));
        Rewrite::Result inBlocks;
        QVERIFY(Rewrite::viaUtf8Bytes(content, rules, false, &inBlocks));
        const Rewrite::Result viaText = Rewrite::viaText(content, rules, utf8, true);
        // The pieces are whole characters without NUL, so no error can arise from the content or
        // from joining the rules' texts.
        QCOMPARE(viaBytes.error, FileText::Error::None);
        QCOMPARE(inBlocks.bytes, viaBytes.bytes);
        QCOMPARE(viaText.error, FileText::Error::None);
        QCOMPARE(viaBytes.bytes, viaText.bytes);
        QCOMPARE(viaBytes.text, viaText.text);
        QCOMPARE(viaText.bytes, reference(content, rules, utf8));
    }
}

void TestRewrite::throughText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("codecName");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<FileText::Error>("error");

    using E = FileText::Error;
    QTextCodec* gbk = codec("GBK");
    auto row = [](const char* name, const QByteArray& content, const char* codecName, RuleList rules,
                  E error) { QTest::newRow(name) << content << QByteArray(codecName) << rules << error; };
    row("gbk file", encoded(gbk, QString::fromUtf8("你好\r\n世界\n")), "GBK", {rule("世界", "朋友")},
        E::None);
    // Read as UTF-8 because of the mark, written as GBK because that is the file's codec.
    row("utf-8 mark under gbk", QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("你好\n").toUtf8(), "GBK",
        {rule("好", "们")}, E::None);
    // The six bytes of 你好 pair up as GBK characters; the seventh is a first byte with nothing
    // after it, which makes the file undecodable.
    row("utf-8 under gbk", QString::fromUtf8("你好").toUtf8() + "\xE4", "GBK", {}, E::Undecodable);
    row("emoji into gbk", encoded(gbk, QString::fromUtf8("你好")), "GBK", {rule("好", "😀")}, E::Unencodable);
    row("latin-1", QByteArray("caf\xE9\n"), "ISO-8859-1", {rule("é", "e")}, E::None);
}

void TestRewrite::throughText()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, codecName);
    QFETCH(RuleList, rules);
    QFETCH(FileText::Error, error);

    // Asking for the text makes viaCodePageBytes decline, as codePageBytesAgree checks, so the
    // unmarked rows here take the way through the text.
    const Rewrite::Result result = Rewrite::rewrite(content, rules, codec(codecName.constData()), true);
    QCOMPARE(result.error, error);
    if (error == FileText::Error::None)
        QCOMPARE(result.bytes, reference(content, rules, codec(codecName.constData())));
}

void TestRewrite::codePageBytesAgree_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("codecName");
    QTest::addColumn<RuleList>("rules");
    QTest::addColumn<bool>("bytesApply");
    QTest::addColumn<FileText::Error>("error");

    using E = FileText::Error;
    QTextCodec* gbk = codec("GBK");
    // Turns a UTF-8 literal into GBK bytes, so that rows can be written in readable characters.
    auto inGbk = [gbk](const char* utf8) { return encoded(gbk, QString::fromUtf8(utf8)); };
    auto row = [](const char* name, const QByteArray& content, const char* codecName, RuleList rules,
                  bool bytesApply, E error) {
        QTest::newRow(name) << content << QByteArray(codecName) << rules << bytesApply << error;
    };
    // The shapes of bothWaysAgree, in GBK.
    row("no rules: crlf", QByteArray("a\nb\r\nc\rd"), "GBK", {}, true, E::None);
    row("chain", inGbk("你b\r\n你b"), "GBK", {rule("你", "b"), rule("b", "好")}, true, E::None);
    row("keyword with line feed across crlf", inGbk("你\r\n好\r\n你\n好"), "GBK", {rule("你\n好", "z")}, true,
        E::None);
    row("replacement with line feed", inGbk("a，b，c"), "GBK", {rule("，", "\n")}, true, E::None);
    row("rule puts a carriage return", inGbk("你b\r\n你b"), "GBK", {rule("你", "\r"), rule("\rb", "Z")}, true,
        E::None);
    row("rule puts a carriage return before lf", QByteArray("a\n"), "GBK", {rule("a", "\r")}, true, E::None);
    row("chinese", inGbk("你好，世界\r\n你好"), "GBK", {rule("你好", "再见"), rule("世界", "")}, true,
        E::None);
    // The inner replace makes 500 pairs of 你a, three GBK bytes each. They shrink to 500 bytes and
    // then grow to 1500.
    row("shrinking and growing", inGbk(QByteArray(1000, 'a').replace("aa", "你a").constData()), "GBK",
        {rule("你a", "b"), rule("b", "ccc")}, true, E::None);
    row("no match", inGbk("你好"), "GBK", {rule("再见", "y")}, true, E::None);
    row("empty file", QByteArray(), "GBK", {rule("a", "b")}, true, E::None);
    row("no-op rules only", QByteArray("a\n"), "GBK", {rule("", ""), rule("你", "你")}, true, E::None);
    // Byte 80 is a whole character here and 81 the first half of the next, so the scan must not
    // take every byte from 80 up as the start of a pair. The result is "EUR" followed by the
    // untouched pair.
    row("one-byte euro", QByteArray("\x80\x81\x40"), "GBK", {rule("€", "EUR")}, true, E::None);
    // Second bytes that are ASCII bytes, or the end of one character and the start of the next.
    row("backslash after 乗", QByteArray("\x81\x5C\\"), "GBK", {rule("\\", "/")}, true, E::None);
    // The byte 40 appears twice, first as the second half of 丂 and then as a real at sign. Just
    // the latter is replaced.
    row("at sign after 丂", QByteArray("\x81\x40@"), "GBK", {rule("@", "[at]")}, true, E::None);
    // The bytes 40 61 spell "@a", but the match would begin in the middle of 丂, so the content
    // must come out unchanged.
    row("@a across 丂a", QByteArray("\x81\x40\x61"), "GBK", {rule("@a", "!")}, true, E::None);
    // 你好 is C4 E3 BA C3, and its middle two bytes are 愫. A match there would tear both characters
    // apart.
    row("愫 across 你好", inGbk("你好"), "GBK", {rule("愫", "x")}, true, E::None);
    // What the bytes do not cover goes through the text.
    row("utf-8 mark", QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("你好\n").toUtf8(), "GBK",
        {rule("好", "们")}, false, E::None);
    row("utf-16 mark",
        QByteArray("\xFF\xFE"
                   "a\0\r\0\n\0",
                   8),
        "GBK", {rule("a", "b")}, false, E::None);
    row("empty keyword", QByteArray("ab\n"), "GBK", {rule("", "x")}, false, E::None);
    row("empty keyword on empty file", QByteArray(), "GBK", {rule("", "x")}, false, E::None);
    row("lone surrogate in replacement", QByteArray("a"), "GBK",
        {{QStringLiteral("a"), QString(QChar(0xD800))}}, false, E::Unencodable);
    row("emoji into gbk", inGbk("你好"), "GBK", {rule("好", "😀")}, false, E::Unencodable);
    // The rule cannot be put into GBK bytes, so the byte way declines even though it would never
    // match. The text way succeeds, as the emoji never reaches the output.
    row("unencodable rule that never matches", inGbk("你好"), "GBK", {rule("x", "😀")}, false, E::None);
    row("unencodable keyword", inGbk("你好"), "GBK", {rule("😀", "x")}, false, E::None);
    // Unlike the UTF-8 way, which accepts an undecodable file and reports it, this way returns
    // false and leaves the error to the text. The rows down to the NUL ones keep to that.
    row("invalid second byte", QByteArray("a\x81\x20"), "GBK", {rule("a", "b")}, false, E::Undecodable);
    row("cut at the end", QByteArray("a\xC4"), "GBK", {}, false, E::Undecodable);
    row("0x7F is no second byte", QByteArray("\x81\x7F"), "GBK", {}, false, E::Undecodable);
    row("utf-8 under gbk", QString::fromUtf8("你好").toUtf8() + "\xE4", "GBK", {}, false, E::Undecodable);
    // NUL bytes are the exception: the way on bytes reports NotText itself, again ahead of any
    // invalid byte.
    row("nul byte", QByteArray("a\0b", 3), "GBK", {rule("a", "b")}, true, E::NotText);
    row("nul byte and invalid", QByteArray("\xFF\0", 2), "GBK", {}, true, E::NotText);
    // Other code pages of one- and two-byte characters.
    row("gb18030 two-byte", QByteArray("\x81\x5C\\"), "GB18030", {rule("\\", "/")}, true, E::None);
    // Declined because of the four-byte character in the content, although the file is valid and
    // the text way handles it.
    row("gb18030 four-byte", QByteArray("\x81\x30\x81\x30\\"), "GB18030", {rule("\\", "/")}, false, E::None);
    // GB18030 does have the emoji, but in four bytes, so the rule alone is enough to send the file
    // through the text without an error.
    row("gb18030 four-byte replacement", QByteArray("\\"), "GB18030", {rule("\\", "😀")}, false, E::None);
    row("big5 功 and backslash", QByteArray("\xA5\x5C\\"), "Big5", {rule("\\", "/")}, true, E::None);
    // A code page of one-byte characters qualifies too; no pairs are needed.
    row("latin-1", QByteArray("caf\xE9\n"), "ISO-8859-1", {rule("é", "e")}, true, E::None);
    // Shift_JIS as Qt takes it from ICU moves control characters about: it does not qualify.
    row("shift_jis", QByteArray("\x95\x5C\\"), "Shift_JIS", {rule("\\", "/")}, false, E::None);
}

void TestRewrite::codePageBytesAgree()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, codecName);
    QFETCH(RuleList, rules);
    QFETCH(bool, bytesApply);
    QFETCH(FileText::Error, error);

    QTextCodec* fileCodec = codec(codecName.constData());
#ifdef Q_OS_WIN
    // These rows are written for ICU's codecs, which Qt on Linux uses. Qt for Windows has none: its own GBK
    // has no one-byte euro, and its own GB18030 neither qualifies for the bytes nor decodes these rows alike.
    if (codecName == "GB18030" || QByteArray(QTest::currentDataTag()) == "one-byte euro")
        QSKIP("a row for ICU's codec; Qt for Windows uses its own");
#endif
    const Rewrite::Result viaText = Rewrite::viaText(content, rules, fileCodec, false);
    QCOMPARE(viaText.error, error);
    if (error == FileText::Error::None && !content.startsWith("\xFF\xFE"))
        QCOMPARE(viaText.bytes, reference(content, rules, fileCodec));

    Rewrite::Result viaBytes;
    QCOMPARE(Rewrite::viaCodePageBytes(content, rules, fileCodec, false, &viaBytes), bytesApply);
    if (bytesApply) {
        QCOMPARE(viaBytes.error, viaText.error);
        QCOMPARE(viaBytes.bytes, viaText.bytes);
    }
    // Must hold for every row, including those accepted just above without the text.
    QVERIFY2(!Rewrite::viaCodePageBytes(content, rules, fileCodec, true, &viaBytes),
             "the text after the rules exists only on the way through the text");

    // The kept text is compared with viaText for the same wantText, so rewrite() has to agree both
    // when the text is wanted and when it is not.
    for (const bool wantText : {false, true}) {
        const Rewrite::Result chosen = Rewrite::rewrite(content, rules, fileCodec, wantText);
        QCOMPARE(chosen.error, viaText.error);
        QCOMPARE(chosen.bytes, viaText.bytes);
        QCOMPARE(chosen.text, Rewrite::viaText(content, rules, fileCodec, wantText).text);
    }
}

void TestRewrite::codePageBytesAgreeOnRandomFiles_data()
{
    QTest::addColumn<QByteArray>("codecName");
    QTest::addColumn<QList<QByteArray>>("pieces");

    // ASCII bytes that are second bytes of characters, characters with such second bytes or whose second
    // byte starts another, line ends; a few pieces that are not text in the code page, or cut off.
    const QList<QByteArray> common{"a", "@", "\\", "\r", "\n", "\r\n", "\x7F", "\xFF", "\x81"};
    // The GBK bytes E3 BA are what the end of 你 and the start of 好 make together, so a rule for
    // them meets false matches. The lone 81 from the common pieces joins whatever piece follows
    // and can form a character no piece holds.
    QTest::newRow("GBK") << QByteArray("GBK")
                         << common + QList<QByteArray>{"\x81\x40", "\x81\x5C", "\x81\x61", "\xC4\xE3",
                                                       "\xBA\xC3", "\xE3\xBA", "\xC4\x40", "\x80"};
    QTest::newRow("GB18030") << QByteArray("GB18030")
                             << common + QList<QByteArray>{"\x81\x40", "\x81\x5C", "\xC4\xE3",
                                                           "\xBA\xC3", "\xE3\xBA", "\x81\x30\x81\x30",
                                                           "\x80"};
    QTest::newRow("Big5") << QByteArray("Big5")
                          << common + QList<QByteArray>{"\xA5\x5C", "\xA4\x40", "\xA4\x61",
                                                        "\xA7\x41", "\xA4\xA4", "\xA4\xE5"};
}

void TestRewrite::codePageBytesAgreeOnRandomFiles()
{
    QFETCH(QByteArray, codecName);
    QFETCH(QList<QByteArray>, pieces);
#ifdef Q_OS_WIN
    if (codecName == "GB18030")
        QSKIP("Qt's own GB18030 codec (Qt for Windows has no ICU) takes the way through the text");
#endif

    QTextCodec* fileCodec = codec(codecName.constData());
    QRandomGenerator random(15);
    auto randomBytes = [&](int maxPieces) {
        QByteArray bytes;
        for (int i = random.bounded(maxPieces + 1); i > 0; --i)
            bytes += pieces.at(random.bounded(pieces.size()));
        return bytes;
    };
    int onBytes = 0;
    int failures = 0;
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        // Invalid pieces only now and then, so most files are text.
        QByteArray content;
        // A file with FF in it, or ending in 81, is drawn again three times out of four. Other
        // faults, such as 81 before a line feed, are not filtered.
        do
            content = randomBytes(30);
        while (random.bounded(4) != 0 && (content.contains('\xFF') || content.endsWith('\x81')));
        RuleList rules;
        for (int i = random.bounded(4); i > 0; --i) {
            // The rules are decoded from the same pieces, so their keywords do occur in the files.
            // Broken pieces can yield characters the byte way cannot use, one reason it may
            // decline below.
            const QString keyword = decoded(fileCodec, randomBytes(3));
            rules.append(
                {keyword.isEmpty() ? QStringLiteral("@") : keyword, decoded(fileCodec, randomBytes(3))});
        }
        const Rewrite::Result viaText = Rewrite::viaText(content, rules, fileCodec, false);
        Rewrite::Result viaBytes;
        if (Rewrite::viaCodePageBytes(content, rules, fileCodec, false, &viaBytes)) {
            ++onBytes;
            // The round and the file in hex go into the message, since the bytes may not be
            // printable in any encoding.
            QVERIFY2(
                viaBytes.error == viaText.error && viaBytes.bytes == viaText.bytes,
                qPrintable(
                    QStringLiteral("round %1: %2").arg(round).arg(QString::fromLatin1(content.toHex()))));
        }
        failures += viaText.error != FileText::Error::None;
        const Rewrite::Result chosen = Rewrite::rewrite(content, rules, fileCodec, false);
        QCOMPARE(chosen.error, viaText.error);
        QCOMPARE(chosen.bytes, viaText.bytes);
    }
    // Without these two lower bounds the test could pass while comparing next to nothing. Of 3000
    // files, more than 300 must have been done on the bytes and more than 150 must have failed.
    QVERIFY2(onBytes > rounds / 10, qPrintable(QStringLiteral("only %1 files on the bytes").arg(onBytes)));
    QVERIFY2(failures > rounds / 20, qPrintable(QStringLiteral("only %1 files not text").arg(failures)));
}

// The expected counts are not in the table but come from referenceCounts. In the long text the
// first rule matches 2999 times in 3000 lines, as nothing follows the last line end.
void TestRewrite::matchCounts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<RuleList>("rules");

    // The first rule matches 2 times and leaves "b b b\nb", so the second matches 4 times, not the
    // 2 of the original content.
    QTest::newRow("chained rules") << QByteArray("a b a\r\nb") << RuleList{rule("a", "b"), rule("b", "cc")};
    QTest::newRow("same length, no match") << QByteArray("abc") << RuleList{rule("x", "y"), rule("ab", "ba")};
    // A rule that replaces 你 by itself still has 2 matches to report, so it cannot be dropped as
    // having no effect.
    QTest::newRow("rule that changes nothing")
        << QByteArray("你好你") << RuleList{rule("你", "你"), rule("好", "")};
    // "aaaaa" holds two separate "aa" and becomes "aaa", in which the second rule finds one.
    QTest::newRow("non-overlapping") << QByteArray("aaaaa") << RuleList{rule("aa", "a"), rule("aa", "aaa")};
    QTest::newRow("keyword across a line end")
        << QByteArray("x\r\ny\r\nx\ny") << RuleList{rule("x\ny", "z"), rule("\n", "")};
    // Counts 3, 6 and 3: "ab" becomes "xaxbx", whose five characters have six gaps, and the last
    // rule removes the three x again.
    QTest::newRow("empty keyword") << QByteArray("ab")
                                   << RuleList{rule("", "x"), rule("", ""), rule("x", "")};
    QTest::newRow("empty text") << QByteArray() << RuleList{rule("a", "b"), rule("", "x")};
    // Matches that straddle the blocks of the block-wise way.
    QTest::newRow("long text") << QByteArray("甲乙丙 abc\r\n").repeated(3000)
                               << RuleList{rule("c\n甲", "-"), rule("乙丙", "乙丙"), rule(" ab", "")};
}

void TestRewrite::matchCounts()
{
    QFETCH(QByteArray, content);
    QFETCH(RuleList, rules);
    checkCounts(content, rules);
}

void TestRewrite::matchCountsOnRandomFiles()
{
    // "ab" beside "a" and "b" makes keywords that overlap or are built by earlier rules. The emoji
    // sends some files past the GBK half of checkCounts.
    const QStringList pieces = QString::fromUtf8("a|b|ab|\r\n|\n|你|😀").split(QLatin1Char('|'));
    QRandomGenerator random(11);
    auto randomText = [&](int maxPieces) {
        QString text;
        for (int i = random.bounded(maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    for (int round = 0; round < 1000; ++round) {
        const QByteArray content = randomText(40).toUtf8();
        RuleList rules;
        // From 1 to 4 rules. Their keywords may be empty here, so both accepting and declining
        // byte ways come up.
        for (int i = random.bounded(1, 5); i > 0; --i)
            rules.append({randomText(2), randomText(2)});
        checkCounts(content, rules);
        // A failure inside checkCounts returns only to this loop; without the question the
        // remaining rounds would run on after it.
        if (QTest::currentTestFailed())
            return;
    }
}

// Starts the tests with a core application, so no display is needed. The moc output is included
// because a class with Q_OBJECT is defined in this source file itself.
QTEST_GUILESS_MAIN(TestRewrite)
#include "tst_rewrite.moc"
