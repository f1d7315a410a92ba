#pragma once

#include "rule.h"

#include <QString>

// The measured cases. Each runs in a process of its own (darvio-bench starts itself once per case and
// repetition), so the peak memory it reports is its own.
namespace Cases {

struct Measured
{
    double seconds = 0;
    qint64 peakKiB = 0; // the process's peak resident size (for sed: the larger of the two sed processes)
    qint64 baseKiB = 0; // resident size when the clock started
    double guiCpuSeconds = -1;  // CPU time of the thread that started the run (the GUI thread), if measured
    double longestStallMs = -1; // the longest the GUI thread did not get to its event loop, if measured
    QString error;              // empty when the case ran as it should
};

// The floor: every file read whole and written back through a temporary file and a rename, two threads,
// nothing changed.
Measured copy(const QString& folder);

// Bytes in, 20 keywords replaced on the bytes, bytes out through a temporary file and a rename,
// two threads, no decoding. With syncEach, every file is flushed to the disk before its rename.
Measured raw(const QString& folder, const RuleList& rules, bool syncEach);

// Two sed -i processes over the two halves of the file list, with carriage returns treated as Darvio
// treats them: all dropped, one put back before every line feed.
Measured sed(const QString& folder, const RuleList& rules);

// Two perl -pi processes over the two halves of the file list, rules and carriage returns as for sed.
Measured perl(const QString& folder, const RuleList& rules);

// The darvio command line as a process of its own over the folder, in the encoding codecName.
Measured commandLine(const QString& folder, const RuleList& rules, const QByteArray& codecName);

// Darvio's engine without workers or window: each file read, rewritten in the encoding codecName and written
// as a worker does it, on two plain threads. With throughText, always the way through the text.
Measured engine(const QString& folder, const RuleList& rules, const QByteArray& codecName, bool throughText);

// Every file converted from codecName to UTF-8 with no rules, as a run of the program does it (FileRewrite),
// on two plain threads.
Measured convert(const QString& folder, const QByteArray& codecName);

// The same conversion by glibc's iconv(3), what the iconv program runs (without a process per file): every
// file read whole, converted, written through a temporary file and a rename, on two threads.
Measured iconv(const QString& folder, const QByteArray& codecName);

// Darvio's replace run without the window: one worker per file, the run's own limit on how many at once.
// With autoEncoding, each file's encoding is found from its bytes, the codec named only the fallback.
Measured replaceRun(const QString& folder, const RuleList& rules, const QByteArray& codecName,
                    bool autoEncoding = false);

// The whole program: the real window, files dropped into the Mode 1 list, rules typed into the rule table,
// the encoding set as the window's encoding choice sets it, the start button pressed, until the button shows
// the completion text. With keepRuns, as always in the program, every old content is kept so that the run
// can be undone. Needs a QApplication.
Measured window(const QString& folder, const RuleList& rules, const QByteArray& codecName, bool keepRuns);

// The window's preview of that run (the engine's dry run), from the menu item until its totals show.
Measured preview(const QString& folder, const RuleList& rules, const QByteArray& codecName);

// The darvio command line's dry run over the folder (--dry-run --quiet), as a process of its own.
Measured commandLineDryRun(const QString& folder, const RuleList& rules, const QByteArray& codecName);

// The folder import of Mode 1 through its dialog, up to the rebuilt file table. Needs a QApplication.
Measured importFolder(const QString& folder);

// The files of a folder dropped into the Mode 2 list: one grid column each. Needs a QApplication.
Measured mode2Columns(const QString& folder);

// lines keyword and replacement lines carried from the text view into the rule table. Needs a QApplication.
Measured ruleText(int lines);

} // namespace Cases
