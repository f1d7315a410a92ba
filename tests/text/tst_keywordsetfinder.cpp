#include "keywordsetfinder.h"
#include "randombytes.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

class TestKeywordSetFinder : public QObject
{
    Q_OBJECT
private slots:
    void everyOccurrenceIsACandidateOfItsGroup();
    void fewOtherPositionsAre();
};

namespace {

using Candidate = KeywordSetFinder::Candidate;

// The candidates of the whole text, a stretch at a time as the search takes them.
QVector<Candidate> candidatesOf(const KeywordSetFinder& finder, const QByteArray& text,
                                KeywordSetFinder::Vectors vectors)
{
    QVector<Candidate> all;
    std::vector<Candidate> candidates(KeywordSetFinder::stretch);
    for (int from = 0; from < text.size(); from += KeywordSetFinder::stretch) {
        const int count =
            finder.findCandidates(text.constData(), text.size(), from, candidates.data(), vectors);
        for (int i = 0; i < count; ++i)
            all.append(candidates[size_t(i)]);
    }
    return all;
}

} // namespace

static bool operator==(const KeywordSetFinder::Candidate& a, const KeywordSetFinder::Candidate& b)
{
    return a.at == b.at && a.groups == b.groups;
}

// Random texts of a few KB over a small alphabet, dense with keywords of one to five bytes (shorter than
// the three bytes looked at, too), up to eleven of them so that groups hold two: every way of looking finds
// the same candidates, in order, and each occurrence of a keyword is among them under its group's bit.
void TestKeywordSetFinder::everyOccurrenceIsACandidateOfItsGroup()
{
    const QByteArray alphabet("ab\n\xE4\xBD\x80");
    QRandomGenerator random(3);
    auto drawn = [&](int length) { return randomBytes(random, alphabet, length); };
    for (int round = 0; round < 300; ++round) {
        const QByteArray text = drawn(random.bounded(1, 4000));
        QVector<QByteArray> keywords;
        for (int count = random.bounded(2, 12); keywords.size() < count;)
            keywords.append(drawn(random.bounded(1, 6)));
        const KeywordSetFinder finder(keywords);
        const QVector<Candidate> candidates = candidatesOf(finder, text, KeywordSetFinder::Vectors::Widest);
        QCOMPARE(candidatesOf(finder, text, KeywordSetFinder::Vectors::Ssse3), candidates);
        QCOMPARE(candidatesOf(finder, text, KeywordSetFinder::Vectors::None), candidates);
        QVector<quint32> groupsAt(text.size());
        for (int i = 0; i < candidates.size(); ++i) {
            QVERIFY(i == 0 || candidates.at(i - 1).at < candidates.at(i).at);
            QVERIFY(candidates.at(i).groups != 0);
            groupsAt[candidates.at(i).at] = candidates.at(i).groups;
        }
        for (int keyword = 0; keyword < keywords.size(); ++keyword) {
            const quint32 group = 1u << KeywordSetFinder::groupOf(keyword);
            for (int at = text.indexOf(keywords.at(keyword)); at >= 0;
                 at = text.indexOf(keywords.at(keyword), at + 1))
                QVERIFY2(groupsAt.at(at) & group,
                         qPrintable(QStringLiteral("keyword %1 at %2").arg(keyword).arg(at)));
        }
    }
}

// Where the keywords' first three bytes stand apart from the text's, hardly a position is a candidate: the
// search compares the keywords there and nowhere else.
void TestKeywordSetFinder::fewOtherPositionsAre()
{
    QByteArray text;
    for (int line = 0; line < 200; ++line)
        text += "The quick brown fox jumps over the lazy dog, " + QByteArray::number(line) + "\n";
    text += "one needle here\n";
    const KeywordSetFinder finder({"needle", "haystack", "pin"});
    const QVector<Candidate> candidates = candidatesOf(finder, text, KeywordSetFinder::Vectors::Widest);
    QCOMPARE(candidates.size(), 1);
    QCOMPARE(candidates.first().at, text.indexOf("needle"));
    QCOMPARE(candidates.first().groups, 1u << KeywordSetFinder::groupOf(0));
}

QTEST_GUILESS_MAIN(TestKeywordSetFinder)
#include "tst_keywordsetfinder.moc"
