/*
 * Checks that replacing bytes in GBK text block by block gives what decoding the text, replacing
 * characters and encoding again gives. The difficulty is that the second byte of a GBK character
 * can equal an ASCII byte or another character's first byte, so a byte match counts only where a
 * character starts. The references, Rewrite::viaText and a loop over a QString, work on characters
 * and cannot make that mistake. Keywords and replacements are written as bytes and decoded for the
 * reference, so both sides get the same rules. The last test covers the size limit, with a refused
 * run leaving the caller's buffer alone.
 */
#include "codepagerulepipeline.h"
#include "filetext.h"
#include "rewrite.h"

#include <QRandomGenerator>
#include <QTest>

#include <QTextCodec>
#include <algorithm>

// Needed here as well for the rules column, since each test program is compiled on its own.
Q_DECLARE_METATYPE(Substitution::ByteRuleList)

namespace {

QTextCodec* gbk()
{
    // The codec belongs to Qt and must not be deleted by the caller.
    return QTextCodec::codecForName("GBK");
}

// Expects whole characters: half of a two-byte character would decode to something that no longer
// stands for its bytes.
QString decoded(const QByteArray& bytes)
{
    return gbk()->toUnicode(bytes);
}

// Characters whose second byte is an ASCII byte or another character's first byte, ASCII bytes that are such
// second bytes, line ends.
const QList<QByteArray> pieces{
    "a",        "@", "\\", "\r", "\n", "\r\n", "\x81\x40", // 丂
    "\x81\x5C",                                            // 乗
    "\x81\x61",                                            // 乤
    "\xC4\xE3",                                            // 你
    "\xBA\xC3",                                            // 好
    "\xE3\xBA",                                            // 愫: the end of 你 and the start of 好
    "\xC4\x40",                                            // 腀
    "\x80",                                                // €, one byte
};

} // namespace

// The pipeline must give the bytes of the way through the text whatever the block size: blocks that end
// between the two bytes of a character, matches that straddle a block border, keywords that match the
// second byte of a character and must not count there.
class TestCodePageRulePipeline : public QObject
{
    Q_OBJECT
private slots:
    void sameAsThroughText_data();
    void sameAsThroughText();
    void sameAsThroughTextOnRandomInput();
    void rulesInOneStageSkipSecondBytes_data();
    void rulesInOneStageSkipSecondBytes();
    void sameAsRuleChainWithBlocksOfEverySize_data();
    void sameAsRuleChainWithBlocksOfEverySize();
    void refusesAResultBeyondItsLimit_data();
    void refusesAResultBeyondItsLimit();
};

void TestCodePageRulePipeline::sameAsThroughText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<QByteArray>("replacement");

    // The bytes are 81 5C 5C 81 5C 5C. Only those at 2 and 5 are backslashes; those at 1 and 4
    // belong to 乗 and must stay.
    QTest::newRow("backslash, and the second byte of 乗")
        << QByteArray("\x81\x5C\\\x81\x5C\\") << QByteArray("\\") << QByteArray("/");
    // The at signs at 0 and 3 match, the bytes 40 at 2 and 5 do not: "[at]丂[at]丂".
    QTest::newRow("at sign, and the second byte of 丂")
        << QByteArray("@\x81\x40@\x81\x40") << QByteArray("@") << QByteArray("[at]");
    // E3 BA at offset 1 is the end of 你 and the start of 好; at offset 4 it is a character. Only
    // the second one is replaced: "你好x".
    QTest::newRow("愫 across 你好") << QByteArray("\xC4\xE3\xBA\xC3\xE3\xBA") << QByteArray("\xE3\xBA")
                                    << QByteArray("x");
    // The bytes are 81 40 61 40 61. The candidate at 1 starts inside 丂 and is passed over, the one
    // at 3 counts: "丂a!".
    QTest::newRow("@a across 丂a") << QByteArray("\x81\x40\x61@a") << QByteArray("@a") << QByteArray("!");
    // No match: the first 40 ends 腀. C4 and E3 can both be first bytes, so looking at the byte
    // before is not enough; the pairs have to be followed from the start of the run.
    QTest::newRow("long run of two-byte characters")
        << QByteArray("\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\xE3\xC4\x40@")
        << QByteArray("\x40@") << QByteArray("-");
    // Without its carriage returns the text is "你\n丂\n", so the keyword matches across the line
    // end and the result is "你好\r\n\r\n".
    QTest::newRow("line ends") << QByteArray("\xC4\xE3\r\n\x81\x40\n\r") << QByteArray("\n\x81\x40")
                               << QByteArray("\xBA\xC3\n");
}

void TestCodePageRulePipeline::sameAsThroughText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, keyword);
    QFETCH(QByteArray, replacement);

    const Rewrite::Result expected =
        Rewrite::viaText(text, {{decoded(keyword), decoded(replacement)}}, gbk(), false);
    // Without this a reference that failed would be compared as if its bytes were the right
    // answer.
    QCOMPARE(expected.error, FileText::Error::None);
    // One table serves all block sizes; the pipelines take it by reference.
    const CodePageTable* table = CodePageTable::of(gbk());
    // Size 1 splits each two-byte character between blocks, so whether a byte is a second byte has
    // to be carried over the border.
    for (const int blockSize : {1, 2, 3, 5, 8, 64, CodePageRulePipeline::defaultBlockSize}) {
        CodePageRulePipeline pipeline(*table, {{keyword, replacement}}, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "the result is small");
        // The bytes are shown in hex, as a wrong result may hold broken characters that could not
        // be read as text.
        QVERIFY2(actual == expected.bytes, qPrintable(QStringLiteral("block size %1: %2 instead of %3")
                                                          .arg(blockSize)
                                                          .arg(QString::fromLatin1(actual.toHex()),
                                                               QString::fromLatin1(expected.bytes.toHex()))));
    }
}

void TestCodePageRulePipeline::sameAsThroughTextOnRandomInput()
{
    // Qt's own GBK codec (Qt for Windows comes without ICU) has no one-byte euro: only what this codec takes
    // as text makes up the random text.
    QList<QByteArray> pieces = ::pieces;
    // Only the local copy is trimmed; remove_if moves the pieces to keep to the front and erase
    // cuts off the rest.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [](const QByteArray& piece) {
                                    QString text;
                                    return FileText::decode(piece, gbk(), &text) != FileText::Error::None;
                                }),
                 pieces.end());
    // The seed is fixed, but the draws also depend on how many pieces are left, so a codec that
    // takes the euro byte gets other texts for the same round.
    QRandomGenerator random(20261217);
    auto randomText = [&](int maxPieces) {
        QByteArray text;
        for (int i = random.bounded(maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    const CodePageTable* table = CodePageTable::of(gbk());
    for (int round = 0; round < 4000; ++round) {
        const QByteArray text = randomText(40);
        RuleList rules;
        Substitution::ByteRuleList byteRules;
        for (int i = random.bounded(5); i > 0; --i) {
            QByteArray keyword = randomText(3);
            // A keyword must not be empty. The at sign stands in because it is also the second
            // byte of 丂 and 腀.
            if (keyword.isEmpty())
                keyword = "@";
            const QByteArray replacement = randomText(3);
            // The same rule goes into both lists, as characters for the reference and as bytes for
            // the pipeline; the order must be the same, since later rules see the output of
            // earlier ones.
            rules.append({decoded(keyword), decoded(replacement)});
            byteRules.append({keyword, replacement});
        }
        const Rewrite::Result expected = Rewrite::viaText(text, rules, gbk(), false);
        QCOMPARE(expected.error, FileText::Error::None);
        // From 1 to 11 bytes, odd sizes included, so that borders fall inside characters in many
        // rounds.
        const int blockSize = random.bounded(1, 12);
        CodePageRulePipeline pipeline(*table, byteRules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "the result is small");
        QVERIFY2(actual == expected.bytes,
                 qPrintable(QStringLiteral("round %1, block size %2").arg(round).arg(blockSize)));
    }
}

void TestCodePageRulePipeline::rulesInOneStageSkipSecondBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Substitution::ByteRuleList>("rules");

    // Expected is "丂#腀#A乤乗\腀乗\" with the counts 2, 1 and 2. The replacement for 你 itself holds a
    // backslash as a second byte.
    QTest::newRow("at sign, a and 你 after 丂, 腀 and 乤")
        << QByteArray("\x81\x40@\xC4\x40@a\x81\x61\xC4\xE3\xC4\x40\xC4\xE3")
        << Substitution::ByteRuleList{{"@", "#"}, {"a", "A"}, {"\xC4\xE3", "\x81\x5C\\"}};
    // Backslashes count at offsets 2 and 9, not at 1 and 11, where they end 乗. The 40 that ends 腀
    // must not shift the search for the 你好 behind it.
    QTest::newRow("backslash after 乗, 你好 after 腀")
        << QByteArray("\x81\x5C\\\xC4\x40\xC4\xE3\xBA\xC3\\\x81\x5C\xC4\xE3\xBA\xC3")
        << Substitution::ByteRuleList{{"\\", "/"}, {"\xC4\xE3\xBA\xC3", ""}};
    // E3 BA counts at 4 and 9 but not at 1, and the at sign counts at 6 but not at 8, where it
    // ends 丂.
    QTest::newRow("愫 across 你好, one-byte keyword after a deletion")
        << QByteArray("\xC4\xE3\xBA\xC3\xE3\xBA@\x81\x40\xE3\xBA")
        << Substitution::ByteRuleList{{"\xE3\xBA", ""}, {"@", "\xC4\xE3"}};
    // Expected is "腀a丂1乗21": the @a at offset 1 starts inside 腀, while those at 5 and 11 and the
    // \a at 9 are real.
    QTest::newRow("two-byte keywords starting at second bytes")
        << QByteArray("\xC4\x40\x61\x81\x40@a\x81\x5C\\a@a")
        << Substitution::ByteRuleList{{"@a", "1"}, {"\\a", "2"}};
}

// Rules that share a stage, each keyword of which also turns up as the second byte of a character (or two
// bytes across characters), whatever the block size: as the way through the text.
void TestCodePageRulePipeline::rulesInOneStageSkipSecondBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(Substitution::ByteRuleList, rules);

    // Guards the purpose of the test: if the rules of a row were split over several stages, the
    // comparison below could pass without the joint search having run.
    QCOMPARE(ByteRulePipeline::rulesPerStage(rules), QVector<int>{rules.size()});
    RuleList textRules;
    for (const Substitution::ByteRule& rule : rules)
        textRules.append({decoded(rule.keyword), decoded(rule.replacement)});
    QVector<int> expectedMatches;
    // The last argument receives the matches of each rule, in rule order, to be held against those
    // of the pipeline.
    const Rewrite::Result expected = Rewrite::viaText(text, textRules, gbk(), false, &expectedMatches);
    QCOMPARE(expected.error, FileText::Error::None);
    const CodePageTable* table = CodePageTable::of(gbk());
    for (const int blockSize : {1, 2, 3, 5, 7, 64, CodePageRulePipeline::defaultBlockSize}) {
        CodePageRulePipeline pipeline(*table, rules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "the result is small");
        QCOMPARE(actual, expected.bytes);
        // The counts are compared as well, since a match on a second byte would have to be missing
        // from them too.
        QCOMPARE(pipeline.matches(), expectedMatches);
    }
}

void TestCodePageRulePipeline::sameAsRuleChainWithBlocksOfEverySize_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("maxPieces");
    QTest::addColumn<int>("rounds");
    // Picks more pieces and, in every other round, keywords of one piece, and raises the number of
    // joint stages asked for at the end.
    QTest::addColumn<bool>("sharedStages");
    for (const int blockSize : {1, 2, 3, 7, 64}) {
        QTest::addRow("block size %d", blockSize) << blockSize << 60 << 1500 << false;
        QTest::addRow("block size %d, shared stages", blockSize) << blockSize << 60 << 1500 << true;
    }
    // Texts of several blocks, where the search runs over many bytes at a time.
    QTest::addRow("block size 64, long texts") << 64 << 400 << 200 << false;
    QTest::addRow("block size 64, long texts, shared stages") << 64 << 400 << 200 << true;
    // The cast keeps the value an int like its column, whatever type the constant has.
    QTest::addRow("default block size") << int(ByteRulePipeline::defaultBlockSize) << 3000 << 40 << false;
    QTest::addRow("default block size, shared stages")
        << int(ByteRulePipeline::defaultBlockSize) << 3000 << 40 << true;
}

// Several rules over GBK characters whose second byte is an ASCII byte or another character's first byte:
// the bytes and every rule's match count as each rule applied in turn to the whole decoded text. For stages
// of several rules, keywords of one piece among more pieces overlap less often.
void TestCodePageRulePipeline::sameAsRuleChainWithBlocksOfEverySize()
{
    QFETCH(int, blockSize);
    QFETCH(int, maxPieces);
    QFETCH(int, rounds);
    QFETCH(bool, sharedStages);
    QList<QByteArray> pieces = ::pieces;
    pieces.removeAll(QByteArray("\x80")); // not a character to Qt's own GBK codec
    // Four more pieces make 17 out of 13, so two keywords are less often alike. They must be added
    // before the generator is set up, as the number of pieces is part of its seed.
    if (sharedStages)
        pieces << "b"
               << "c"
               << "\xD6\xD0" /* 中 */ << "\xCE\xC4" /* 文 */;
    // For block size 1 without the extra pieces this is 20261219 + 1 + 60 + 13 = 20261293, the
    // same on each run.
    QRandomGenerator random(quint32(20261219 + blockSize + maxPieces + pieces.size()));
    auto randomText = [&](int minPieces, int maxPieces) {
        QByteArray text;
        // Both bounds can come up; keywords ask for at least 1 piece, texts and replacements may
        // be empty.
        for (int i = random.bounded(minPieces, maxPieces + 1); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        return text;
    };
    const CodePageTable* table = CodePageTable::of(gbk());
    int severalRules = 0;
    for (int round = 0; round < rounds; ++round) {
        const QByteArray text = randomText(0, maxPieces);
        Substitution::ByteRuleList rules;
        // The reference holds characters, so a match cannot start at a second byte. Carriage
        // returns go before the rules, as in the pipeline.
        QString expected = decoded(text).remove(QLatin1Char('\r'));
        QVector<int> expectedMatches;
        for (int i = random.bounded(1, 8); i > 0; --i) {
            // In rows with shared stages odd rounds take keywords of a single piece, which overlap
            // less; the other rounds allow up to three.
            const QByteArray keyword = randomText(1, sharedStages && round % 2 ? 1 : 3);
            const QByteArray replacement = randomText(0, 3);
            rules.append({keyword, replacement});
            int matches = 0;
            // The text changes in place, so the search goes on behind the replacement, where all
            // is still as the previous rule left it. With a to @a, "aaa" is matched at 0, 2 and 4
            // and ends as "@a@a@a" with a count of 3.
            for (int at = expected.indexOf(decoded(keyword)); at >= 0;
                 at = expected.indexOf(decoded(keyword), at + decoded(replacement).size())) {
                expected.replace(at, decoded(keyword).size(), decoded(replacement));
                ++matches;
            }
            // Also appended when it is 0, so that the list lines up with the rules.
            expectedMatches.append(matches);
        }
        const QVector<int> stageSizes = ByteRulePipeline::rulesPerStage(rules);
        severalRules +=
            int(std::count_if(stageSizes.begin(), stageSizes.end(), [](int size) { return size > 1; }));
        CodePageRulePipeline pipeline(*table, rules, blockSize);
        QByteArray actual;
        QVERIFY2(pipeline.run(text.constData(), text.size(), &actual), "the result is small");
        const QString where = QStringLiteral("round %1").arg(round);
        // Widens line feeds only after the last rule. A carriage return put in by a replacement
        // stays, so one in front of a line feed gives "\r\r\n". This changes expected itself,
        // which is not needed afterwards.
        QVERIFY2(actual == gbk()->fromUnicode(expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n"))),
                 qPrintable(where));
        QVERIFY2(pipeline.matches() == expectedMatches, qPrintable(where));
    }
    // Not only stages of one rule were compared.
    QVERIFY2(severalRules >= rounds / (sharedStages ? 2 : 4), qPrintable(QString::number(severalRules)));
}

void TestCodePageRulePipeline::refusesAResultBeyondItsLimit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<bool>("fits");

    // Limit 100: 25 characters grown to 4 bytes each fill it, 26 do not; line feeds grow at the end.
    QTest::newRow("rule output fits") << QByteArray(25, 'a') << QByteArray("a")
                                      << QByteArray("\xC4\xE3"
                                                    "aa")
                                      << true;
    // One byte sequence in two literals: written as one, the letters aa would be read as further
    // hex digits of the escape. 26 * 4 = 104 bytes are beyond the limit.
    QTest::newRow("rule output too large") << QByteArray(26, 'a') << QByteArray("a")
                                           << QByteArray("\xC4\xE3"
                                                         "aa")
                                           << false;
    // The first rule's 90 bytes fit, but the test adds a second rule, b to cc, which makes them
    // 180. The limit must hold for what comes out at the end.
    QTest::newRow("one rule's output, then the next rule's")
        << QByteArray(30, 'a') << QByteArray("a") << QByteArray("bbb") << false;
    // No rule matches here, yet 50 line feeds become exactly 100 bytes; the 51 of the next row
    // need 102.
    QTest::newRow("line ends fit") << QByteArray(50, '\n') << QByteArray("x") << QByteArray("y") << true;
    QTest::newRow("line ends too many")
        << QByteArray(51, '\n') << QByteArray("x") << QByteArray("y") << false;
}

void TestCodePageRulePipeline::refusesAResultBeyondItsLimit()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, keyword);
    QFETCH(QByteArray, replacement);
    QFETCH(bool, fits);

    const CodePageTable* table = CodePageTable::of(gbk());
    // With small blocks the limit is passed after many blocks have gone through, with the default
    // size within the first one. The answer must be the same.
    for (const int blockSize : {1, 7, CodePageRulePipeline::defaultBlockSize}) {
        CodePageRulePipeline pipeline(*table, {{keyword, replacement}, {"b", "cc"}}, blockSize);
        // The mark shows whether a refused run wrote to the buffer, even in part.
        QByteArray result("untouched");
        // The last argument is the limit in bytes of output; a result of exactly 100 is still
        // accepted.
        QCOMPARE(pipeline.run(text.constData(), text.size(), &result, 100), fits);
        // The rows that fit all grow, from 25 or 50 bytes to 100, so a result no longer than the
        // text would mean that something was left out.
        if (fits)
            QVERIFY2(result.size() <= 100 && result.size() > text.size(),
                     "the whole result, within the limit");
        else
            QCOMPARE(result, QByteArray("untouched"));
    }
}

// Needs no display either, as codecs and byte arrays work with QCoreApplication alone.
QTEST_GUILESS_MAIN(TestCodePageRulePipeline)
#include "tst_codepagerulepipeline.moc"
