/*
 * Picks the first folder holding a loadable Qt translation file and installs this translator
 * application-wide.
 */
#include "qttranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {

// qtbase alone: the program uses no other Qt module with texts of its own.
const QString translationFile = QStringLiteral("qtbase_zh_CN.qm");

} // namespace

QStringList QtTranslation::standardFolders()
{
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
}

bool QtTranslation::install(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QString file = QDir(folder).filePath(translationFile);
        // An empty folder would make the path relative to the working directory. A file that does
        // not load is passed over too, so the next folder gets its turn.
        if (folder.isEmpty() || !QFileInfo(file).isFile() || !load(file))
            continue;
        m_fileName = file;
        return QCoreApplication::installTranslator(this);
    }
    return false;
}
