#include "ui_widget.h"
#include "widget.h"

#include "previewdialog.h"

// What the start button would do, from the engine's own dry run; "开始替换" there starts the run as the
// button does.
void Widget::showPreview()
{
    if (busy())
        return;
    RunInput input;
    if (!collectRunInput(&input, false))
        return;
    PreviewDialog dialog(input.jobs, runOptions(), input.ruleLabels, this);
    if (dialog.exec() == QDialog::Accepted)
        on_pushButton_replace_clicked();
}
