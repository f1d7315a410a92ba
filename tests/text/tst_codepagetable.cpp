#include "codepagetable.h"
#include "filetext.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextCodec>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result += char(value);
    return result;
}

// ASCII, and pairs of bytes from 0x80 up for the characters from U+4E00 on; but a pair right after another
// pair means the character after its own: a codec that remembers, whose characters one by one tell nothing
// of a run of them.
class RememberingCodec : public QTextCodec
{
public:
    QByteArray name() const override { return "x-remembering"; }
    int mibEnum() const override { return -4711; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        QString text;
        bool afterPair = false;
        int at = 0;
        for (; at < length && uchar(in[at]) < 0x80; ++at)
            text += QLatin1Char(in[at]);
        for (; at + 1 < length; at += 2) {
            const int code = (uchar(in[at]) & 0x7F) << 7 | (uchar(in[at + 1]) & 0x7F);
            text += QChar(0x4E00 + code + (afterPair ? 1 : 0));
            afterPair = true;
            if (at + 2 < length && uchar(in[at + 2]) < 0x80) {
                text += QLatin1Char(in[at + 2]);
                afterPair = false;
                ++at;
            }
        }
        if (state)
            state->remainingChars = length - at;
        return text;
    }
    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState*) const override
    {
        QByteArray bytes;
        for (int i = 0; i < length; ++i) {
            const int code = in[i].unicode() - 0x4E00;
            if (in[i].unicode() < 0x80)
                bytes += char(in[i].unicode());
            else
                bytes += QByteArray{1, char(0x80 | (code >> 7))} + char(0x80 | (code & 0x7F));
        }
        return bytes;
    }
};

} // namespace

// The table must say of bytes exactly what the codec says of them through FileText, and find character
// starts as a reading from the beginning of the text finds them.
// Qt for Windows comes without ICU, and Qt's own GB18030 codec does not qualify for the byte path: its files
// take the way through the text, which the tests of that way cover. What these tests say of GB18030 is said
// of ICU's codec, which Qt on Linux uses.
#ifdef Q_OS_WIN
#define skipQtsOwnGb18030(codecName)                                                                         \
    do {                                                                                                     \
        if (QByteArray(codecName) == "GB18030")                                                              \
            QSKIP("Qt's own GB18030 codec (Qt for Windows has no ICU) takes the way through the text");      \
    } while (false)
#else
#define skipQtsOwnGb18030(codecName)                                                                         \
    do {                                                                                                     \
    } while (false)
#endif

class TestCodePageTable : public QObject
{
    Q_OBJECT
private slots:
    void qualifies_data();
    void qualifies();
    void codecThatRemembersDoesNotQualify();
    void agreesWithTheCodecOnEveryPair_data();
    void agreesWithTheCodecOnEveryPair();
    void longerCharactersAreLeftToTheCodec();
    void findsCharacterStarts_data();
    void findsCharacterStarts();
    void encodesOnlyWhatItHolds();
    void longTextIsValidAsInShortPieces();
};

void TestCodePageTable::qualifies_data()
{
    QTest::addColumn<QByteArray>("codecName");
    QTest::addColumn<bool>("qualifies");

    for (const char* name : {"GBK", "GB18030", "Big5", "windows-949", "ISO-8859-1", "windows-1252"})
        QTest::newRow(name) << QByteArray(name) << true;
    // Bytes that are no ASCII characters by themselves, or that mean something only with what went before.
    for (const char* name :
         {"UTF-16LE", "UTF-16", "UTF-32LE", "ISO-2022-JP", "HZ-GB-2312", "UTF-7", "IBM037"})
        QTest::newRow(name) << QByteArray(name) << false;
}

void TestCodePageTable::qualifies()
{
    QFETCH(QByteArray, codecName);
    QFETCH(bool, qualifies);

    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (!codec)
        QSKIP("codec not available");
    skipQtsOwnGb18030(codecName);
    QCOMPARE(CodePageTable::of(codec) != nullptr, qualifies);
    QCOMPARE(CodePageTable::of(codec), CodePageTable::of(codec)); // built once
}

void TestCodePageTable::codecThatRemembersDoesNotQualify()
{
    // Registered with Qt, which owns it from here on.
    QTextCodec* codec = new RememberingCodec;
    const QByteArray pair("\x81\x82");
    QCOMPARE(codec->toUnicode(pair), QString(QChar(0x4E00 + (1 << 7 | 2))));
    QCOMPARE(codec->fromUnicode(codec->toUnicode(pair)), pair);
    QVERIFY2(codec->toUnicode(pair + pair) != codec->toUnicode(pair) + codec->toUnicode(pair),
             "the codec should remember");
    QVERIFY2(!CodePageTable::of(codec),
             "pairs that mean something else after a pair were taken as characters");
}

void TestCodePageTable::agreesWithTheCodecOnEveryPair_data()
{
    QTest::addColumn<QByteArray>("codecName");
    for (const char* name : {"GBK", "GB18030", "Big5", "windows-949", "windows-1252"})
        QTest::newRow(name) << QByteArray(name);
}

void TestCodePageTable::agreesWithTheCodecOnEveryPair()
{
    QFETCH(QByteArray, codecName);
    skipQtsOwnGb18030(codecName);
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    const CodePageTable* table = CodePageTable::of(codec);
    QVERIFY2(table, "the codec should qualify");

    // Every byte pair alone and after an ASCII byte, every single byte alone.
    int valid = 0;
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            for (const QByteArray& sequence : {bytes({first, second}), bytes({'a', first, second})}) {
                QString text;
                const bool decodes = FileText::decode(sequence, codec, &text) == FileText::Error::None;
                const bool isValid = table->isValid(sequence.constData(), sequence.size());
                valid += isValid;
                // A UTF-16 byte-order mark makes FileText read the rest as UTF-16.
                if (decodes != isValid && sequence != "\xFE\xFF" && sequence != "\xFF\xFE")
                    QFAIL(qPrintable(QStringLiteral("%1: codec %2, table %3")
                                         .arg(QString::fromLatin1(sequence.toHex()))
                                         .arg(decodes)
                                         .arg(isValid)));
            }
        }
        const QByteArray single = bytes({first});
        QString text;
        QCOMPARE(table->isValid(single.constData(), 1),
                 FileText::decode(single, codec, &text) == FileText::Error::None);
    }
    QVERIFY2(valid > 2 * 127 * 127, "the table should hold the ASCII pairs and more");
}

void TestCodePageTable::longerCharactersAreLeftToTheCodec()
{
    // GB18030's four-byte characters decode, but are not in a table of one- and two-byte characters.
    skipQtsOwnGb18030("GB18030");
    QTextCodec* codec = QTextCodec::codecForName("GB18030");
    const QByteArray fourBytes("a\x81\x30\x81\x30");
    QString text;
    QCOMPARE(FileText::decode(fourBytes, codec, &text), FileText::Error::None);
    QVERIFY2(!CodePageTable::of(codec)->isValid(fourBytes.constData(), fourBytes.size()),
             "a four-byte character was taken for two-byte ones");
}

void TestCodePageTable::findsCharacterStarts_data()
{
    QTest::addColumn<QByteArray>("codecName");
    for (const char* name : {"GBK", "Big5", "ISO-8859-1"})
        QTest::newRow(name) << QByteArray(name);
}

void TestCodePageTable::findsCharacterStarts()
{
    QFETCH(QByteArray, codecName);
    skipQtsOwnGb18030(codecName);
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    const CodePageTable* table = CodePageTable::of(codec);
    QVERIFY2(table, "the codec should qualify");

    // Random characters of the code page, many with second bytes that are ASCII bytes or first bytes; in
    // every other text ASCII is rare, so that runs of first bytes grow longer than sixteen.
    QRandomGenerator random(15);
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        QVector<bool> starts;
        const int asciiOneIn = round % 2 ? 3 : 24;
        while (text.size() < (round % 2 ? 60 : 120)) {
            const QByteArray candidate =
                random.bounded(asciiOneIn) == 0
                    ? bytes({random.bounded(0x20, 0x80)})
                    : bytes({random.bounded(0x81, 0xFF),
                             random.bounded(2) ? random.bounded(0x40, 0x80) : random.bounded(0x80, 0xFF)});
            if (!table->isValid(candidate.constData(), candidate.size()))
                continue;
            // Two bytes are one character or, in a code page of single bytes, two.
            starts.append(true);
            if (candidate.size() == 2)
                starts.append(codec->toUnicode(candidate).size() == 2);
            text += candidate;
        }
        starts.append(true);
        for (int known = 0; known <= text.size(); ++known) {
            if (!starts.at(known))
                continue;
            for (int at = known; at <= text.size(); ++at) {
                QVERIFY2(table->startsCharacter(text.constData(), known, at) == starts.at(at),
                         qPrintable(QStringLiteral("%1 from %2 at %3")
                                        .arg(QString::fromLatin1(text.toHex()))
                                        .arg(known)
                                        .arg(at)));
            }
        }
    }
}

void TestCodePageTable::encodesOnlyWhatItHolds()
{
    const CodePageTable* gbk = CodePageTable::of(QTextCodec::codecForName("GBK"));
    QByteArray bytes;
    QVERIFY2(gbk->encode(QString::fromUtf8("你好\\@"), &bytes), "GBK has these characters");
    QCOMPARE(bytes, QByteArray("\xC4\xE3\xBA\xC3\\@"));
    for (const char* lacking : {"😀", "ก", "a€😀"})
        QVERIFY2(!gbk->encode(QString::fromUtf8(lacking), &bytes), lacking);
    QVERIFY2(!gbk->encode(QString(QChar(0xD800)), &bytes), "a lone surrogate is no character");
    skipQtsOwnGb18030("GB18030");
    const CodePageTable* gb18030 = CodePageTable::of(QTextCodec::codecForName("GB18030"));
    QVERIFY2(!gb18030->encode(QString::fromUtf8("😀"), &bytes), "four bytes in GB18030, not in the table");
}

// Long text goes through the check in two parts side by side, split after a byte that cannot start a pair;
// pieces too short for that to pay go through in one: both must agree, a fault anywhere, a pair split
// between pieces.
void TestCodePageTable::longTextIsValidAsInShortPieces()
{
    const CodePageTable* gbk = CodePageTable::of(QTextCodec::codecForName("GBK"));
    QVERIFY(gbk);
    // Every third text of pairs alone: no place to split.
    const QList<QByteArray> pieces{"a",        " ",        "\n",       "0123456789", "\xC4\xE3" /* 你 */,
                                   "\xB0\xA1", "\x81\x40", "\x81\x7E", "\xFE\x40"};
    const QList<QByteArray> faults{"\x81", "\x80", "\xFF", "\x81\x7F", "\x81 "};
    QRandomGenerator random(20261218);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        const int length = random.bounded(200, 1500);
        while (text.size() < length)
            text += pieces.at(random.bounded(round % 3 ? 0 : 4, pieces.size()));
        if (round % 2)
            text.insert(random.bounded(text.size() + 1), faults.at(random.bounded(faults.size())));
        bool inPieces = true;
        int pendingLead = -1;
        for (int at = 0; at < text.size() && inPieces; at += 100)
            inPieces =
                gbk->isValidPiece(text.constData() + at, std::min(100, text.size() - at), &pendingLead);
        inPieces = inPieces && pendingLead < 0;
        QVERIFY2(gbk->isValid(text.constData(), text.size()) == inPieces, text.toHex().constData());
        pendingLead = -1;
        QVERIFY2((gbk->isValidPiece(text.constData(), text.size(), &pendingLead) && pendingLead < 0) ==
                     inPieces,
                 text.toHex().constData());
    }
}

QTEST_GUILESS_MAIN(TestCodePageTable)
#include "tst_codepagetable.moc"
