/*
 * Turns a run's counts into one line of text; the summary overload passes its four counts to the
 * other, so both share the wording.
 */
#include "runcountstext.h"

#include "previewsummary.h"

#include <QCoreApplication>

QString runCountsText(int rewritten, int unchanged, int failed, int stopped)
{
    QString text = QCoreApplication::translate("Widget", "改写 %1 个，不变 %2 个，失败 %3 个")
                       .arg(rewritten)
                       .arg(unchanged)
                       .arg(failed);
    // With 0 the text keeps its three counts; 2 appends "，未处理 2 个".
    if (stopped > 0)
        text += QCoreApplication::translate("Widget", "，未处理 %1 个").arg(stopped);
    return text;
}

QString runCountsText(const PreviewSummary& summary)
{
    using Outcome = PreviewSummary::Outcome;
    return runCountsText(summary.count(Outcome::Rewritten), summary.count(Outcome::Same),
                         summary.count(Outcome::Failed), summary.count(Outcome::Stopped));
}
