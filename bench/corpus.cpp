/*
 * Builds the text corpora for the benchmarks and checks what became of them. The content comes
 * from a seeded generator by way of appendLine, so the same arguments give the same bytes again. A
 * folder generated once can be copied before each run that changes it, and the results compared by
 * name and bytes. Functions that return bool describe a failure in error; the checks return an
 * empty string when all is well and otherwise describe the first problem found.
 */
#include "corpus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// xorshift64*: the same sequence everywhere, unlike the standard library's distributions.
class Random
{
public:
    // A state of zero would stay zero for good; the + 1 keeps seed 0 from giving one.
    explicit Random(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    // Gives 0 to bound - 1, so bound must not be 0. Each call moves the state on: one call more or
    // fewer changes everything generated after it.
    quint32 below(quint32 bound)
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return quint32(((m_state * 0x2545F4914F6CDD1DULL) >> 32) % bound);
    }

private:
    quint64 m_state;
};

const char* const asciiWords[] = {
    "alpha", "beta", "delta", "zeta",   "omega", "kappa",  "lorem",   "quick", "brown", "fox",
    "jumps", "over", "lazy",  "dog",    "text",  "file",   "line",    "value", "item",  "config",
    "note",  "list", "next",  "server", "user",  "sample", "release", "2024",  "42",    "ok",
};
const char* const chineseWords[] = {
    "文件", "替换", "数据", "测试", "中文", "程序", "的",   "我们", "系统", "用户",
    "记录", "内容", "时间", "问题", "工作", "设置", "目录", "关键", "一个", "处理",
};

template <typename T, int N> constexpr int countOf(T (&)[N])
{
    return N;
}

// With keyword, one ASCII word in four is that keyword.
void appendLine(std::string& text, Random& random, const char* keyword = nullptr)
{
    // 4 to 17 words, about six in ten of them ASCII.
    const int tokens = 4 + int(random.below(14));
    bool lastAscii = false;
    for (int i = 0; i < tokens; ++i) {
        const bool ascii = random.below(10) < 6;
        if (ascii) {
            // Keeps two ASCII words in a row apart; next to a Chinese word no space is put.
            if (lastAscii)
                text += ' ';
            // Without a keyword the test ends at once and draws no number, so plain corpora do not
            // depend on this feature.
            text += keyword && random.below(4) == 0 ? keyword : asciiWords[random.below(countOf(asciiWords))];
        } else {
            text += chineseWords[random.below(countOf(chineseWords))];
        }
        lastAscii = ascii;
        const quint32 punctuation = random.below(20);
        if (punctuation == 0)
            text += "，";
        else if (punctuation == 1)
            text += ", ";
    }
    text += random.below(2) ? "。" : ".";
    text += "\r\n";
}

QByteArray contentOf(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The file of one name in two folders.
bool readBoth(const QString& first, const QString& second, const QString& name, QByteArray* a, QByteArray* b)
{
    bool ok1 = false;
    bool ok2 = false;
    *a = contentOf(first + QLatin1Char('/') + name, &ok1);
    *b = contentOf(second + QLatin1Char('/') + name, &ok2);
    return ok1 && ok2;
}

} // namespace

namespace Corpus {

// Mixes replacements that are longer, shorter, empty or hold their own keyword, such as 替换, with
// keywords the word lists do not produce, such as neverfound1. The order counts: ALPHA stands last
// and finds what the first rule put in.
RuleList rules()
{
    const char* const pairs[][2] = {
        {"alpha", "ALPHA-REPLACED"},
        {"beta", "b"},
        {"文件", "文档"},
        {"替换", "替换完成了"},
        {"delta", "Δ"},
        {"数据", "data"},
        {"neverfound1", "x"},
        {"从未出现", "永不"},
        {"zeta", "zeta-zeta-zeta"},
        {"测试", "检验"},
        {"omega", ""},
        {"的", "之"},
        {"quick", "slow"},
        {"ABSENT_KEYWORD", "z"},
        {"中文", "汉语"},
        {"lorem", "ipsum dolor"},
        {"不存在的词", ""},
        {"kappa", "KAPPA"},
        {"程序", "应用程序"},
        {"ALPHA", "Alpha"},
    };
    RuleList result;
    for (const auto& pair : pairs)
        result.append({QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1])});
    return result;
}

RuleList lengtheningRules()
{
    return {{QStringLiteral("abc"), QStringLiteral("abcabcabc")}};
}

QString lengtheningText(qint64 units)
{
    Random random(11);
    QString text;
    while (text.size() < units) {
        std::string lines;
        // Whole lines are gathered to about 1 MiB before decoding, so no character is cut between
        // two pieces. The text can therefore end up longer than units.
        while (lines.size() < (1u << 20))
            appendLine(lines, random, "abc");
        text += QString::fromUtf8(lines.data(), int(lines.size()));
    }
    return text;
}

bool generate(const QString& folder, int count, qint64 bytesPerFile, QString* error, QTextCodec* codec)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    std::string text;
    for (int i = 0; i < count; ++i) {
        // The seed depends on the index alone, so a file has the same content whatever count is.
        Random random(quint64(i) + 1);
        text.clear();
        text.reserve(size_t(bytesPerFile) + 256);
        // Counted in UTF-8 and in whole lines: the text ends with the line that reaches
        // bytesPerFile. With a codec the size on disk can differ, as many Chinese characters take
        // three bytes in UTF-8 and two in GBK.
        while (qint64(text.size()) < bytesPerFile)
            appendLine(text, random);
        QByteArray bytes = QByteArray::fromStdString(text);
        if (codec)
            bytes = codec->fromUnicode(QString::fromUtf8(bytes));
        // Index 7 gives f00007.txt; the leading zeros make the order by name the order by number
        // up to 99,999.
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            *error = QStringLiteral("cannot write ") + file.fileName();
            return false;
        }
    }
    return true;
}

QByteArray block(qint64 blockBytes)
{
    Random random(7);
    std::string text;
    text.reserve(size_t(blockBytes) + 256);
    while (qint64(text.size()) < blockBytes)
        appendLine(text, random);
    return QByteArray::fromStdString(text);
}

bool generateRepeated(const QString& path, const QByteArray& block, int count, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (file.write(block) != block.size()) {
            *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
            // A partly written file is removed, so it cannot be taken for a whole one later.
            file.remove();
            return false;
        }
    }
    return true;
}

QString checkRepeated(const QString& path, const QByteArray& expected, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + path;
    // Tested first, as the loop below would not notice bytes after the last block. The product is
    // taken in 64 bits: 64 MiB times 100 is 6,710,886,400, more than an int holds.
    if (file.size() != qint64(expected.size()) * count)
        return QStringLiteral("%1 has %2 bytes, not %3")
            .arg(path)
            .arg(file.size())
            .arg(qint64(expected.size()) * count);
    QByteArray piece(expected.size(), Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        if (file.read(piece.data(), piece.size()) != piece.size() || piece != expected)
            return QStringLiteral("%1 differs in block %2").arg(path).arg(i);
    }
    return QString();
}

// Writes what rewrite returns for each file under the same name in the folder to. It stops at the
// first failure and leaves the files written so far.
bool transform(const QString& from, const QString& to,
               const std::function<QByteArray(const QByteArray&)>& rewrite, QString* error)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files, QDir::Name)) {
        bool ok = false;
        const QByteArray content = contentOf(from + QLatin1Char('/') + name, &ok);
        QFile file(to + QLatin1Char('/') + name);
        const QByteArray rewritten = ok ? rewrite(content) : QByteArray();
        if (!ok || !file.open(QIODevice::WriteOnly) || file.write(rewritten) != rewritten.size()) {
            *error = QStringLiteral("cannot rewrite ") + name;
            return false;
        }
    }
    return true;
}

// The pattern leaves out names such as f00000.txt.raw-tmp, the temporary files of the cases.
QStringList files(const QString& folder)
{
    const QDir dir(folder);
    QStringList result;
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        result << dir.absoluteFilePath(name);
    return result;
}

QString compareFolders(const QString& expected, const QString& actual)
{
    const QStringList names = QDir(expected).entryList(QDir::Files, QDir::Name);
    // Comparing the lists first finds a file missing from either folder, a temporary one left
    // behind included; the loop can then go by one list.
    if (names != QDir(actual).entryList(QDir::Files, QDir::Name))
        return QStringLiteral("the folders hold different files: ") + expected + QStringLiteral(" / ") +
               actual;
    for (const QString& name : names) {
        QByteArray a;
        QByteArray b;
        if (!readBoth(expected, actual, name, &a, &b))
            return QStringLiteral("cannot read ") + name;
        if (a != b)
            return QStringLiteral("%1 differs (%2 / %3 bytes) between %4 and %5")
                .arg(name)
                .arg(a.size())
                .arg(b.size())
                .arg(expected, actual);
    }
    return QString();
}

// Goes by the names in pristine: a file missing from changed is reported as unreadable, an extra
// one there goes unnoticed.
QString checkAllChanged(const QString& pristine, const QString& changed)
{
    for (const QString& name : QDir(pristine).entryList(QDir::Files, QDir::Name)) {
        QByteArray before;
        QByteArray after;
        if (!readBoth(pristine, changed, name, &before, &after))
            return QStringLiteral("cannot read ") + name;
        if (before == after)
            return name + QStringLiteral(" was not changed in ") + changed;
    }
    return QString();
}

// The old target is removed first, since this recursive copy reports an error for a file that
// already exists. The sync at the end writes the new copy out before the caller starts its clock,
// so that this work does not fall into the measured time.
bool copyFolder(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    std::filesystem::remove_all(QFile::encodeName(to).toStdString(), code);
    std::filesystem::copy(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                          std::filesystem::copy_options::recursive, code);
    if (code) {
        *error = QString::fromStdString(code.message());
        return false;
    }
    ::sync();
    return true;
}

} // namespace Corpus
