#pragma once

#include "filereport.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What the paths a start was given mean for the Mode 1 list. Explorer's right-click starts the program once
// per selected item with its path; a shell or a file manager may pass several. A folder is imported the way
// "添加目录" imports it, anything else is taken as a dropped file is: as it is, without a look at its name.
class LaunchPaths
{
public:
    // One step of adding a start's paths: a folder's text files, or files given one by one (folder empty).
    struct Step
    {
        QString folder;
        QStringList files;

        bool operator==(const Step& other) const { return folder == other.folder && files == other.files; }
    };

    // The arguments (without the program's own name; QApplication has taken out Qt's options) as absolute
    // paths with forward slashes, relative ones resolved against workingFolder; empty arguments are dropped.
    static QStringList absolute(const QStringList& arguments, const QString& workingFolder);

    // The steps that add these absolute paths, in their order: each folder a step of its own with the ".txt"
    // files the folder import finds (in sub-folders too when withSubfolders), consecutive other paths one
    // step. What cannot be listed goes to leftOut with the reason instead: a path that leads nowhere or to
    // neither a regular file nor a folder, and what the folder import leaves out of a folder (one that
    // cannot be read, a link out of it).
    static QVector<Step> plan(const QStringList& paths, bool withSubfolders, QVector<FileReport>* leftOut);

    // Why a path given at a start is not listed (None where it is a regular file or a folder).
    static ReplaceFailure unusable(const QString& path);
};
