#include "contentrewrite.h"
#include "rewrite.h"

#include <QTest>
#include <QTextCodec>

Q_DECLARE_METATYPE(RewriteOptions::LineEnds)

namespace {

QTextCodec* codec(const char* name)
{
    return QTextCodec::codecForName(name);
}

QByteArray encoded(const char* codecName, const char* utf8)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = QString::fromUtf8(utf8);
    return codec(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

const RuleList rules{{QStringLiteral("甲"), QStringLiteral("乙")}};

} // namespace

// The form of a rewritten file: the encoding found or chosen, line ends, byte-order mark.
class TestContentRewrite : public QObject
{
    Q_OBJECT
private slots:
    void form_data();
    void form();
    void defaultsAreTheWindows();
};

void TestContentRewrite::form_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("codecName"); // empty: found per file
    QTest::addColumn<RewriteOptions::LineEnds>("lineEnds");
    QTest::addColumn<bool>("keepMark");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("readName");

    using L = RewriteOptions::LineEnds;
    const QByteArray utf8Mark("\xEF\xBB\xBF");
    const QByteArray utf16Mark("\xFF\xFE");
    QTest::newRow("found: UTF-8") << QByteArray("甲\n") << QByteArray() << L::CrLf << false
                                  << QByteArray("乙\r\n") << QByteArray("UTF-8");
    QTest::newRow("found: GBK, written back in GBK")
        << encoded("GBK", "甲\r\n") << QByteArray() << L::CrLf << false << encoded("GBK", "乙\r\n")
        << QByteArray("GBK");
    QTest::newRow("found: UTF-8 with mark keeps it")
        << utf8Mark + "甲" << QByteArray() << L::CrLf << false << utf8Mark + "乙" << QByteArray("UTF-8");
    QTest::newRow("found: UTF-16 with mark keeps it, LF kept")
        << utf16Mark + encoded("UTF-16LE", "甲\n甲\r\n") << QByteArray() << L::Keep << false
        << utf16Mark + encoded("UTF-16LE", "乙\n乙\n") << QByteArray("UTF-16LE");
    QTest::newRow("UTF-8 chosen: mark dropped") << utf8Mark + "甲" << QByteArray("UTF-8") << L::CrLf << false
                                                << QByteArray("乙") << QByteArray("UTF-8");
    QTest::newRow("UTF-8 chosen: mark kept on request") << utf8Mark + "甲" << QByteArray("UTF-8") << L::CrLf
                                                        << true << utf8Mark + "乙" << QByteArray("UTF-8");
    QTest::newRow("UTF-16 mark, written as UTF-8 with a UTF-8 mark")
        << utf16Mark + encoded("UTF-16LE", "甲") << QByteArray("UTF-8") << L::CrLf << true << utf8Mark + "乙"
        << QByteArray("UTF-16LE");
    QTest::newRow("GBK has no mark to keep") << utf8Mark + "甲" << QByteArray("GBK") << L::CrLf << true
                                             << encoded("GBK", "乙") << QByteArray("UTF-8");
    QTest::newRow("LF: every line end") << QByteArray("甲\r\n\r\nx\ry\n") << QByteArray("UTF-8") << L::Lf
                                        << false << QByteArray("乙\n\nxy\n") << QByteArray("UTF-8");
    QTest::newRow("LF in GBK") << encoded("GBK", "甲\r\n") << QByteArray("GBK") << L::Lf << false
                               << encoded("GBK", "乙\n") << QByteArray("GBK");
    QTest::newRow("keep: first line end LF") << QByteArray("a\nb\r\n") << QByteArray("UTF-8") << L::Keep
                                             << false << QByteArray("a\nb\n") << QByteArray("UTF-8");
    QTest::newRow("keep: first line end CR LF") << QByteArray("a\r\nb\n") << QByteArray("UTF-8") << L::Keep
                                                << false << QByteArray("a\r\nb\r\n") << QByteArray("UTF-8");
    QTest::newRow("keep: no line end gives CR LF") << QByteArray("甲") << QByteArray("UTF-8") << L::Keep
                                                   << false << QByteArray("乙") << QByteArray("UTF-8");
    QTest::newRow("keep: UTF-16 LF after a CR LF-less start")
        << utf16Mark + encoded("UTF-16LE", "x\ry\n") << QByteArray("UTF-16LE") << L::Keep << false
        << encoded("UTF-16LE", "xy\n") << QByteArray("UTF-16LE");
}

void TestContentRewrite::form()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, codecName);
    QFETCH(RewriteOptions::LineEnds, lineEnds);
    QFETCH(bool, keepMark);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, readName);

    RewriteOptions options;
    options.codec = codecName.isEmpty() ? nullptr : codec(codecName.constData());
    options.fallback = codec("GBK");
    options.lineEnds = lineEnds;
    options.keepByteOrderMark = keepMark;
    options.countMatches = true;
    const ContentRewrite::Result result = ContentRewrite::rewrite(content, rules, options, false);
    QCOMPARE(result.error, FileText::Error::None);
    QCOMPARE(result.bytes, expected);
    QCOMPARE(result.read->name(), readName);
    QCOMPARE(result.matches.size(), 1);
}

void TestContentRewrite::defaultsAreTheWindows()
{
    const QByteArray content("\xEF\xBB\xBF甲\n甲\r\r\n");
    for (const char* name : {"UTF-8", "GBK"}) {
        RewriteOptions options;
        options.codec = codec(name);
        const ContentRewrite::Result result = ContentRewrite::rewrite(content, rules, options, false);
        QCOMPARE(result.bytes, Rewrite::rewrite(content, rules, codec(name), false).bytes);
        QVERIFY2(result.matches.isEmpty(), "matches counted though not asked for");
    }
}

QTEST_GUILESS_MAIN(TestContentRewrite)
#include "tst_contentrewrite.moc"
