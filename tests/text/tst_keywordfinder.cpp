#include "keywordfinder.h"
#include "randombytes.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

class TestKeywordFinder : public QObject
{
    Q_OBJECT
private slots:
    void indexIn_data();
    void indexIn();
    void agreesWithIndexOf();
    void agreesWithIndexOfInLongTexts();
};

void TestKeywordFinder::indexIn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");

    QTest::newRow("at start") << QByteArray("Xyz abc") << QByteArray("Xyz") << 0 << 0;
    QTest::newRow("at end") << QByteArray("abc Xyz") << QByteArray("Xyz") << 0 << 4;
    QTest::newRow("whole text") << QByteArray("Xyz") << QByteArray("Xyz") << 0 << 0;
    QTest::newRow("longer than text") << QByteArray("Xy") << QByteArray("Xyz") << 0 << -1;
    QTest::newRow("rare byte seen, rest differs") << QByteArray("aXb aXc") << QByteArray("aXc") << 0 << 4;
    QTest::newRow("rare byte too near the start") << QByteArray("Xbc") << QByteArray("aXb") << 0 << -1;
    QTest::newRow("rare byte too near the end") << QByteArray("abX") << QByteArray("bXc") << 0 << -1;
    QTest::newRow("from after a match") << QByteArray("Xa Xa") << QByteArray("Xa") << 1 << 3;
    QTest::newRow("from past the end") << QByteArray("Xa") << QByteArray("Xa") << 3 << -1;
    QTest::newRow("from where only part fits") << QByteArray("aXa") << QByteArray("Xa") << 2 << -1;
    QTest::newRow("single byte") << QByteArray("abc") << QByteArray("c") << 0 << 2;
    QTest::newRow("chinese") << QString::fromUtf8("你好世界").toUtf8() << QString::fromUtf8("世界").toUtf8()
                             << 0 << 6;
    QTest::newRow("empty text") << QByteArray() << QByteArray("a") << 0 << -1;
}

void TestKeywordFinder::indexIn()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, keyword);
    QFETCH(int, from);
    QFETCH(int, expected);
    QCOMPARE(KeywordFinder(keyword).indexIn(text, from), expected);
}

// Every start position in texts full of near misses: short ones, which only the way without vector
// instructions searches, and ones long enough for the vector way, whose last starts and a keyword running
// past the text's end are where the two ways meet.
void TestKeywordFinder::agreesWithIndexOf()
{
    const QByteArray alphabet("aAb\n\xE4\xBD\xA0");
    QRandomGenerator random(11);
    auto drawn = [&](int length) { return randomBytes(random, alphabet, length); };
    for (int round = 0; round < 3000; ++round) {
        const QByteArray text = drawn(random.bounded(round % 2 ? 40 : 120));
        const QByteArray keyword = drawn(random.bounded(1, round % 3 ? 5 : 12));
        const KeywordFinder finder(keyword);
        // Looking for other bytes of the keyword, the ones rarest in some other text.
        KeywordFinder adapted(keyword);
        const QByteArray sample = drawn(random.bounded(20));
        adapted.adaptTo(KeywordFinder::countBytes(sample.constData(), sample.size()));
        for (int from = 0; from <= text.size() + 1; ++from) {
            const int expected = text.indexOf(keyword, from);
            QCOMPARE(finder.indexIn(text, from), expected);
            QCOMPARE(adapted.indexIn(text, from), expected);
        }
    }
}

// Texts of a few KB dense with the keyword's bytes: windows with several candidates, stretches that end
// inside a match, and a search that goes on from each match. The widest vectors the processor has gather the
// same positions as SSE2 alone, every occurrence among them.
void TestKeywordFinder::agreesWithIndexOfInLongTexts()
{
    const QByteArray alphabet("ab\n\xE4\xBD");
    QRandomGenerator random(7);
    auto drawn = [&](int length) { return randomBytes(random, alphabet, length); };
    for (int round = 0; round < 300; ++round) {
        const QByteArray text = drawn(random.bounded(200, 5000));
        const QByteArray keyword = drawn(random.bounded(1, round % 4 ? 4 : 40));
        const KeywordFinder finder(keyword);
        const QVector<int> gathered = finder.candidatesIn(text, true);
        QCOMPARE(gathered, finder.candidatesIn(text, false));
        QVERIFY(std::is_sorted(gathered.cbegin(), gathered.cend()));
        const int covered = gathered.isEmpty() ? 0 : gathered.last() + 1;
        for (int at = text.indexOf(keyword); at >= 0 && at < covered; at = text.indexOf(keyword, at + 1))
            QVERIFY(std::binary_search(gathered.cbegin(), gathered.cend(), at));
        for (int from = 0; from <= text.size(); from += random.bounded(1, 40))
            QCOMPARE(finder.indexIn(text, from), text.indexOf(keyword, from));
    }
}

QTEST_GUILESS_MAIN(TestKeywordFinder)
#include "tst_keywordfinder.moc"
