/*
 * Compares the byte routines of Utf8Bytes with simpler references: Qt's decoder for validity and
 * QByteArray::replace() for line ends. Small tables pin down the named edge cases, then exhaustive
 * loops and random texts look for places where a routine and its reference differ. The validity
 * tests also hold the entry points against each other: whole text, without vectors, and in pieces
 * with a carried state. The line end tests check as well that unchanged text stays shared and that
 * the appending forms leave earlier bytes alone.
 */
#include "utf8bytes.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

// What Qt's own UTF-8 decoder accepts is the reference: the byte path must never take a file that the
// text path would refuse, nor refuse one it takes.
static bool qtAcceptsUtf8(const QByteArray& bytes)
{
    // IgnoreHeader makes the decoder treat a leading byte order mark as an ordinary character.
    // Both counts are needed afterwards: invalidChars shows malformed sequences, remainingChars a
    // sequence cut off at the end, such as a lone C3.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

class TestUtf8Bytes : public QObject
{
    Q_OBJECT
private slots:
    void isValid_data();
    void isValid();
    void isValidEveryTwoByteLead();
    void isValidOnLongTextsAsQt();
    void isValidSixteenAtATimeAsByTheStateMachine();
    void carriageReturns_data();
    void carriageReturns();
    void lineFeeds_data();
    void lineFeeds();
    void sharesWhenNothingChanges();
    void lineEndsOnRandomText();
};

void TestUtf8Bytes::isValid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ascii") << QByteArray("plain text, 1234567890 and more") << true;
    QTest::newRow("chinese") << QString::fromUtf8("你好，世界").toUtf8() << true;
    QTest::newRow("mixed long") << QString::fromUtf8("abcdefgh你好ijklmnopq€xyz😀tail").toUtf8() << true;
    QTest::newRow("U+0080") << QByteArray("\xC2\x80") << true;
    QTest::newRow("U+07FF") << QByteArray("\xDF\xBF") << true;
    QTest::newRow("U+0800") << QByteArray("\xE0\xA0\x80") << true;
    QTest::newRow("U+D7FF") << QByteArray("\xED\x9F\xBF") << true;
    QTest::newRow("U+E000") << QByteArray("\xEE\x80\x80") << true;
    QTest::newRow("U+FEFF inside") << QByteArray("a\xEF\xBB\xBF") << true;
    QTest::newRow("U+FFFE") << QByteArray("\xEF\xBF\xBE") << true;
    QTest::newRow("U+FFFF") << QByteArray("\xEF\xBF\xBF") << true;
    QTest::newRow("U+10000") << QByteArray("\xF0\x90\x80\x80") << true;
    QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("lone continuation") << QByteArray("a\x80z") << false;
    QTest::newRow("overlong C0") << QByteArray("\xC0\x80") << false;
    // Would decode to U+007F, which is a single ASCII byte, so the longer form is refused.
    QTest::newRow("overlong C1") << QByteArray("\xC1\xBF") << false;
    // Would decode to U+07FF, which DF BF already encodes in two bytes; E0 A0 80 above is the
    // first three-byte form allowed.
    QTest::newRow("overlong E0") << QByteArray("\xE0\x9F\xBF") << false;
    QTest::newRow("overlong F0") << QByteArray("\xF0\x8F\xBF\xBF") << false;
    // Would be U+D800, the first surrogate, directly after the valid U+D7FF.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    // Would be U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << false;
    QTest::newRow("five bytes") << QByteArray("\xF8\x88\x80\x80\x80") << false;
    QTest::newRow("FF") << QByteArray("a\xFF") << false;
    QTest::newRow("cut at end, 2 of 3") << QByteArray("abcdefgh\xE4\xB8") << false;
    QTest::newRow("cut at end, 1 of 2") << QByteArray("\xC3") << false;
    QTest::newRow("cut inside") << QByteArray("\xE4\xB8z") << false;
    // C4 announces a two-byte character, but E3 is no continuation byte, so the second byte
    // already decides.
    QTest::newRow("GBK") << QByteArray("\xC4\xE3\xBA\xC3") << false;
    // Sixteen ASCII bytes come first, so the fault is the first byte after a full step of sixteen.
    QTest::newRow("invalid after ascii run") << QByteArray("0123456789abcdef\x80") << false;
}

void TestUtf8Bytes::isValid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(Utf8Bytes::isValid(bytes), valid);
    // Checks the table itself, so that a wrong expectation is not blamed on isValid().
    QVERIFY2(qtAcceptsUtf8(bytes) == valid, "the expectation disagrees with Qt's decoder");
}

// Every lead byte with every second byte, and every three-byte prefix: no corner of the table may differ.
void TestUtf8Bytes::isValidEveryTwoByteLead()
{
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            // 80 and BF are the lowest and highest continuation bytes; 'a' is none.
            for (const char third : {'\x80', '\xBF', 'a'}) {
                QByteArray bytes;
                // The fourth byte completes four-byte characters: F0 90 80 80 is valid here, and
                // after chop(1) the same bytes are a character cut short.
                bytes.append(char(lead)).append(char(second)).append(third).append('\x80');
                QVERIFY2(Utf8Bytes::isValid(bytes) == qtAcceptsUtf8(bytes), bytes.toHex().constData());
                bytes.chop(1);
                QVERIFY2(Utf8Bytes::isValid(bytes) == qtAcceptsUtf8(bytes), bytes.toHex().constData());
            }
        }
    }
}

// Texts long enough to be checked in two halves side by side, a fault anywhere, the middle between the
// bytes of one character; in pieces too, whose borders split characters.
void TestUtf8Bytes::isValidOnLongTextsAsQt()
{
    const QList<QByteArray> pieces{"a", "abcdefghijklmnopqrstuvwxyz", "\xC3\xA9", "\xE4\xBD\xA0",
                                   "\xF0\x9F\x98\x80"};
    const QList<QByteArray> faults{"\x80",     "\xE4\xBD",         "\xF0\x9F\x98", "\xED\xA0\x80",
                                   "\xC0\x80", "\x80\x80\x80\x80", "\xFF"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        const int length = random.bounded(200, 700);
        while (text.size() < length)
            text += pieces.at(random.bounded(pieces.size()));
        // Odd rounds get one fault at a random byte position, which may lie inside a character or
        // at the very end; even rounds stay valid. The verdict is then taken from Qt and not
        // assumed from the round.
        if (round % 2)
            text.insert(random.bounded(text.size() + 1), faults.at(random.bounded(faults.size())));
        const bool valid = qtAcceptsUtf8(text);
        QVERIFY2(Utf8Bytes::isValid(text) == valid, text.toHex().constData());
        QVERIFY2(Utf8Bytes::isValidWithoutVectors(text.constData(), text.size()) == valid,
                 text.toHex().constData());
        // The state carries an unfinished character from the first piece to the second, and must
        // start at 0. A first piece ending inside a character must still return true; only a state
        // other than 0 after the last piece means the text was cut short. The split may be 0 or
        // the full size, so either piece can be empty.
        quint64 state = 0;
        const int split = random.bounded(text.size() + 1);
        const bool piecesValid =
            Utf8Bytes::isValidPiece(text.constData(), split, &state) &&
            Utf8Bytes::isValidPiece(text.constData() + split, text.size() - split, &state);
        QVERIFY2((piecesValid && state == 0) == valid, text.toHex().constData());
    }
}

// Every lead byte with every second byte and a few third ones, starting at each place near the border of two
// sixteen-byte steps, after ASCII or Chinese and before either: where the processor checks sixteen bytes at a
// time, a fault in one step may only show with the bytes of the next.
void TestUtf8Bytes::isValidSixteenAtATimeAsByTheStateMachine()
{
    const QByteArray chinese = QString::fromUtf8("你好，世界。文件替换abc").toUtf8();
    const QList<QByteArray> afters{QByteArray(40, 'z'), chinese + chinese};
    int checked = 0;
    for (int offset = 12; offset <= 16; ++offset) {
        QByteArray before = chinese + chinese + chinese;
        // Three copies of the text are 99 bytes, so offset 12 adds nine 'a' to reach 108 = 6 * 16
        // + 12. Offset 16 stands for remainder 0 and pads to 112, so the probe starts exactly on a
        // border.
        while (before.size() % 16 != offset % 16)
            before += 'a';
        for (const QByteArray& after : afters) {
            for (int lead = 0x80; lead <= 0xFF; ++lead) {
                for (int second = 0; second <= 0xFF; ++second) {
                    for (const char third : {'\x80', '\xBF', 'a'}) {
                        // Lengths 2 and 3 cut the probe, so a longer character runs straight into
                        // what follows: an ASCII 'z' or the lead byte of a Chinese character.
                        for (const int length : {2, 3, 4}) {
                            const QByteArray probe =
                                QByteArray(1, char(lead)) + char(second) + third + '\x80';
                            const QByteArray text = before + probe.left(length) + after;
                            const bool plain =
                                Utf8Bytes::isValidWithoutVectors(text.constData(), text.size());
                            // The loops make 2,949,120 probes, so the message is put together only
                            // on a mismatch.
                            if (Utf8Bytes::isValid(text) != plain)
                                QFAIL(qPrintable(QStringLiteral("%1 at offset %2: the state machine says %3")
                                                     .arg(QString::fromLatin1(probe.left(length).toHex()))
                                                     .arg(offset)
                                                     .arg(plain)));
                            checked += plain;
                        }
                    }
                }
            }
        }
    }
    QVERIFY(checked > 10000); // valid texts among them, not only faults
}

void TestUtf8Bytes::carriageReturns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("none") << QByteArray("a\nb") << QByteArray("a\nb");
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
    // A carriage return without a line feed vanishes; it does not turn into a line end.
    QTest::newRow("lone inside a line") << QByteArray("a\rb") << QByteArray("ab");
    QTest::newRow("only") << QByteArray("\r\r\r") << QByteArray("");
    QTest::newRow("at both ends") << QByteArray("\rab\r") << QByteArray("ab");
    QTest::newRow("lf cr") << QByteArray("a\n\rb") << QByteArray("a\nb");
    QTest::newRow("long lines") << QByteArray("0123456789abcdef\r\n0123456789\r\r\r\rabcdefghijklmnop\rq\r\n")
                                << QByteArray("0123456789abcdef\n0123456789abcdefghijklmnopq\n");
}

void TestUtf8Bytes::carriageReturns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(Utf8Bytes::withoutCarriageReturns(bytes), expected);
}

void TestUtf8Bytes::lineFeeds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("none") << QByteArray("ab") << QByteArray("ab");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one") << QByteArray("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("only") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
    QTest::newRow("at both ends") << QByteArray("\nab\n") << QByteArray("\r\nab\r\n");
    QTest::newRow("long lines") << QByteArray("0123456789abcdef\n0123456789\n\n\nabcdefghijklmnopq\n")
                                << QByteArray(
                                       "0123456789abcdef\r\n0123456789\r\n\r\n\r\nabcdefghijklmnopq\r\n");
    // Each of the 300 line feeds adds one byte: 1200 bytes become 1500.
    QTest::newRow("many blocks") << QByteArray("abc\n").repeated(300) << QByteArray("abc\r\n").repeated(300);
}

void TestUtf8Bytes::lineFeeds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(Utf8Bytes::withCrLf(bytes), expected);
}

void TestUtf8Bytes::sharesWhenNothingChanges()
{
    const QByteArray bytes("no line end here");
    // Equal data pointers show that the result still shares the buffer of its input. constData()
    // is used on both sides because it does not detach, while data() could make the copy this test
    // looks for.
    QVERIFY2(Utf8Bytes::withoutCarriageReturns(bytes).constData() == bytes.constData(),
             "text without carriage return was copied");
    QVERIFY2(Utf8Bytes::withCrLf(bytes).constData() == bytes.constData(),
             "text without line feed was copied");
}

// Runs of every length between line ends, so that the ones found sixteen or eight bytes at a time stand at
// every place of those steps; appended after bytes already there, as blocks are.
void TestUtf8Bytes::lineEndsOnRandomText()
{
    const QList<QByteArray> pieces{"a", "\r", "\n", "\r\n", "0123456789abcdefghij", "\xE4\xBD\xA0"};
    QRandomGenerator random(20261217);
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        // The count is drawn once, as the start value, and may be 0, so empty texts take part too.
        for (int i = random.bounded(40); i > 0; --i)
            text += pieces.at(random.bounded(pieces.size()));
        // Zero to two bytes in front shift where the appended text starts in the target.
        const QByteArray before(random.bounded(3), 'x');
        QByteArray withoutCarriageReturns = text;
        withoutCarriageReturns.replace('\r', QByteArray());
        QByteArray widened = text;
        // The reference puts a carriage return before each line feed without looking at what
        // precedes it, so "\r\n" becomes "\r\r\n", and withCrLf() has to do the same. Text that
        // may hold carriage returns needs them taken out first to end up with plain "\r\n".
        widened.replace(QByteArray("\n"), QByteArray("\r\n"));
        QCOMPARE(Utf8Bytes::withoutCarriageReturns(text), withoutCarriageReturns);
        QCOMPARE(Utf8Bytes::withCrLf(text), widened);
        QByteArray appended = before;
        Utf8Bytes::appendWithoutCarriageReturns(appended, text.constData(), text.size());
        QCOMPARE(appended, before + withoutCarriageReturns);
        appended = before;
        // Unlike the other appending call, this one reports success, and the target is worth
        // comparing only if it returned true.
        QVERIFY(Utf8Bytes::appendWithCrLf(appended, text.constData(), text.size(), 1 << 20));
        QCOMPARE(appended, before + widened);
    }
}

QTEST_GUILESS_MAIN(TestUtf8Bytes)
#include "tst_utf8bytes.moc"
