#include "folderscan.h"

#include "filesystemcalls.h"
#include "utf8bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity pathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif

QString canonicalOf(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

int utf8Length(uchar lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
}

// A name that is no text, as the user can read it: UTF-8 where it is, each other byte as "\xNN".
QString shownName(const QByteArray& name)
{
    QString shown;
    int at = 0;
    while (at < name.size()) {
        const uchar lead = uchar(name.at(at));
        const int length = utf8Length(lead);
        if (length > 0 && at + length <= name.size() && Utf8Bytes::isValid(name.constData() + at, length)) {
            shown += QString::fromUtf8(name.constData() + at, length);
            at += length;
        } else {
            shown += QStringLiteral("\\x") +
                     QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++at;
        }
    }
    return shown;
}

} // namespace

FolderScan::FolderScan(const QStringList& roots, bool onlyRoot, const QStringList& patterns)
    : m_onlyRoot(onlyRoot)
{
    for (const QString& pattern : patterns)
        m_patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
    for (const QString& root : roots) {
        const QString canonical = canonicalOf(root);
        if (!canonical.isEmpty())
            m_roots.append(canonical);
    }
}

void FolderScan::leaveOut(const QString& folder)
{
    const QString canonical = canonicalOf(folder);
    if (!canonical.isEmpty())
        m_leftOut.append(canonical);
}

QStringList FolderScan::textFiles(const QString& folder, bool onlyRoot)
{
    return matchingFiles(folder, onlyRoot, QStringList());
}

QStringList FolderScan::matchingFiles(const QString& folder, bool onlyRoot, const QStringList& patterns)
{
    return FolderScan({folder}, onlyRoot, patterns).scan(folder).files;
}

FolderScan::Result FolderScan::scan(const QString& folder)
{
    m_scannedFolders.clear();
    m_result = Result();
    const QString canonical = canonicalOf(folder);
    if (!canonical.isEmpty() && !within(canonical))
        m_roots.append(canonical); // a folder scanned is one the user gave
    walk(folder, canonical);
    return std::move(m_result);
}

bool FolderScan::wanted(const QString& name) const
{
    if (m_patterns.isEmpty())
        return hasTextSuffix(name);
    for (const QRegularExpression& pattern : m_patterns) {
        if (pattern.match(name).hasMatch())
            return true;
    }
    return false;
}

bool FolderScan::hasTextSuffix(const QString& name)
{
    return name.endsWith(QLatin1String(".txt"), Qt::CaseSensitive);
}

// Whether a canonical path is one of the roots or lies below one.
bool FolderScan::within(const QString& canonical) const
{
    for (const QString& root : m_roots) {
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        if (canonical.compare(root, pathCase) == 0 || canonical.startsWith(prefix, pathCase))
            return true;
    }
    return false;
}

bool FolderScan::enterOnce(const QString& folder, const QString& canonical)
{
    if (canonical.isEmpty())
        return true; // cannot be resolved, so it cannot be part of a loop either; listing it finds nothing
    if (m_scannedFolders.contains(canonical))
        return false;
    m_scannedFolders.insert(canonical);
    for (const QString& leftOut : qAsConst(m_leftOut)) {
        if (canonical.compare(leftOut, pathCase) == 0)
            return false;
    }
    return !(m_leftOutTest && m_leftOutTest(folder));
}

void FolderScan::walk(const QString& folder, const QString& canonical)
{
    if (!enterOnce(folder, canonical))
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries, QDir::SortFlags(QDir::Name | QDir::IgnoreCase));
    for (const QFileInfo& entry : entries)
        takeEntry(entry);
    noteUnreachable(folder);
}

void FolderScan::takeEntry(const QFileInfo& entry)
{
    if (entry.isFile()) {
        if (!wanted(entry.fileName()))
            return;
        if (entry.isSymLink() && !within(entry.canonicalFilePath()))
            return skip(entry.filePath(), ReplaceFailure::Kind::LinkOutside);
        m_result.files.append(entry.filePath());
        return;
    }
    if (m_onlyRoot || !entry.isDir() || entry.fileName() == QLatin1String(".") ||
        entry.fileName() == QLatin1String(".."))
        return;
    // Every folder, not links alone: a Windows junction is no link to Qt.
    const QString canonical = entry.canonicalFilePath();
    if (!within(canonical))
        return skip(entry.filePath(), ReplaceFailure::Kind::LinkOutside);
    walk(entry.absoluteFilePath(), canonical);
}

// What Qt's listing left out or could not give a path to, reported where the scan would have taken it.
void FolderScan::noteUnreachable(const QString& folder)
{
    QVector<FileSystemCalls::UnreachableEntry> unreachable;
    QString error;
    if (!FileSystemCalls::unreachableEntries(folder, &unreachable, &error)) {
        if (QFileInfo::exists(folder)) // a folder gone meanwhile held nothing to report
            skip(folder, ReplaceFailure::Kind::FolderNotRead, error);
        return;
    }
    // In the same order on every run, whatever order the folder keeps them in.
    std::sort(unreachable.begin(), unreachable.end(),
              [](const FileSystemCalls::UnreachableEntry& a, const FileSystemCalls::UnreachableEntry& b) {
                  return a.name < b.name;
              });
    for (const FileSystemCalls::UnreachableEntry& entry : qAsConst(unreachable)) {
        if (entry.name.startsWith('.')) // hidden, as Qt's listing takes it
            continue;
        const QString name = entry.nameIsText ? QFile::decodeName(entry.name) : shownName(entry.name);
        if (entry.isFolder ? m_onlyRoot : !wanted(name))
            continue;
        skip(folder + QLatin1Char('/') + name,
             entry.nameIsText ? ReplaceFailure::Kind::PathTooLong : ReplaceFailure::Kind::NameNotText);
    }
}

void FolderScan::skip(const QString& path, ReplaceFailure::Kind kind, const QString& detail)
{
    FileReport report;
    report.filePath = path;
    report.status = FileReport::Status::Failed;
    report.failure = {kind, detail};
    m_result.skipped.append(report);
}
