/*
 * Saves a run's summary as one JSON object in its run folder and loads it back. Both directions
 * share the same keys, and missing values read as zero, empty or an invalid time. When reading
 * fails, RunHistory::describe() falls back to the manifest, so a false result is an ordinary
 * outcome there.
 */
#include "runnotes.h"

#include "filesystemcalls.h"
#include "privatestorage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Changing the spelling of a key makes notes already on disk read as if that value were absent,
// without any error.
const QLatin1String modeKey("mode");
const QLatin1String startedKey("started");
const QLatin1String rulesKey("rules");
const QLatin1String rewrittenKey("rewritten");
const QLatin1String unchangedKey("unchanged");
const QLatin1String failedKey("failed");
const QLatin1String stoppedKey("stopped");
const QLatin1String filesFolderKey("files_folder");
const QLatin1String firstFolderKey("first_folder");
const QLatin1String keptBytesKey("kept_bytes");
const QLatin1String undoneKey("undone");

// Notes are a few lines; anything larger is not ours.
constexpr qint64 maxNotesBytes = 64 * 1024 * 1024;

// An invalid time becomes empty text, which read() turns back into an invalid time.
QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(Qt::ISODateWithMs) : QString();
}

} // namespace

bool RunNotes::read(const QString& runFolder)
{
    QString error;
    // The run folder is private; a link in it was not put there by this program and is not followed.
    const int handle =
        FileSystemCalls::openRegularNoFollow(runFolder + QLatin1Char('/') + fileName(), &error);
    if (handle < 0)
        return false;
    QFile file;
    // The QFile takes over the descriptor and closes it on every later return. The size is checked
    // before readAll() so that an oversized file is never loaded into memory.
    if (!file.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || file.size() > maxNotesBytes)
        return false;
    const QJsonObject notes = QJsonDocument::fromJson(file.readAll()).object();
    // Broken JSON, or JSON that is not an object, also ends up empty here. No member has been
    // changed yet, so a false result leaves the notes as they were.
    if (notes.isEmpty())
        return false;
    mode = notes.value(modeKey).toInt();
    started = QDateTime::fromString(notes.value(startedKey).toString(), Qt::ISODateWithMs);
    // The loop below appends, so rules from an earlier read must go first.
    rules.clear();
    for (const QJsonValue& rule : notes.value(rulesKey).toArray())
        rules << rule.toString();
    rewritten = notes.value(rewrittenKey).toInt();
    unchanged = notes.value(unchangedKey).toInt();
    failed = notes.value(failedKey).toInt();
    stopped = notes.value(stoppedKey).toInt();
    filesFolder = notes.value(filesFolderKey).toString();
    firstFolder = notes.value(firstFolderKey).toString();
    keptBytes = qint64(notes.value(keptBytesKey).toDouble());
    // The null written for a run not undone gives empty text and so an invalid time, which
    // describe() takes as not undone.
    undone = QDateTime::fromString(notes.value(undoneKey).toString(), Qt::ISODateWithMs);
    return true;
}

// Replaces the notes as a whole, so every member must be filled in first: RunHistory::markUndone()
// copies all of them from describe() just to set undone.
bool RunNotes::write(const QString& runFolder, QString* error) const
{
    const QJsonObject notes{{modeKey, mode},
                            {startedKey, timeText(started)},
                            {rulesKey, QJsonArray::fromStringList(rules)},
                            {rewrittenKey, rewritten},
                            {unchangedKey, unchanged},
                            {failedKey, failed},
                            {stoppedKey, stopped},
                            {filesFolderKey, filesFolder},
                            {firstFolderKey, firstFolder},
                            {keptBytesKey, double(keptBytes)},
                            {undoneKey, undone.isValid() ? QJsonValue(timeText(undone)) : QJsonValue()}};
    const QString path = runFolder + QLatin1Char('/') + fileName();
    if (PrivateStorage::saveFile(path, QJsonDocument(notes).toJson(), error))
        return true;
    *error = path + QLatin1String(": ") + *error;
    return false;
}
