#pragma once

#include "rewriteoptions.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The command line of darvio, parsed and checked for form; whether the files and rule files it names can be
// read is found out later.
class CliOptions
{
public:
    enum class Outcome
    {
        Run,
        Help,
        Version,
        UsageError, // see error
    };

    // A rule given on the command line, or a rule file, in the order given.
    struct RuleSource
    {
        QString keyword; // for a rule
        QString replacement;
        QString file; // for a rule file; empty for a rule
    };

    // arguments without the program's name.
    Outcome parse(const QStringList& arguments);

    static QString helpText();
    // Whether an option (its name, without value) takes one; -e takes two.
    static bool takesValue(const QString& name);
    // Whether an argument that starts with "-" takes the argument after it as its value.
    static bool takesNextArgument(const QString& argument);

    QString error;
    QStringList inputs; // files and folders
    QVector<RuleSource> ruleSources;
    QString gridFile;
    bool recursive = false;
    QStringList globs;
    QString encoding = QStringLiteral("utf-8");
    QString fallback;
    RewriteOptions::LineEnds lineEnds = RewriteOptions::LineEnds::CrLf;
    bool keepByteOrderMark = false;
    OutputEncoding::Target convertTo = OutputEncoding::Target::Keep;
    bool onlyMatching = false;
    bool dryRun = false;
    bool quiet = false;
    QString reportFile;
    QString backupFolder; // empty: no backup
    int jobs = 0;         // 0: as many as the machine suits

private:
    bool takeOption(const QString& name, const QStringList& arguments, int* index, const QString& inlineValue,
                    bool hasInlineValue);
    bool checkCombination();
};
