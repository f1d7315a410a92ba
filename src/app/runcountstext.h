#pragma once

#include <QString>

class PreviewSummary;

// The files of a run counted in the words the preview uses, the same wherever the window shows them (the
// start button, the history, a stopped run): "改写 25 个，不变 1 个，失败 0 个", and the files a stop
// left alone where there are any.
QString runCountsText(int rewritten, int unchanged, int failed, int stopped = 0);
QString runCountsText(const PreviewSummary& summary);
