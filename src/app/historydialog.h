#pragma once

#include "runhistory.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

// "替换记录": the runs the window has kept, newest first, with their time, mode, files, rules and whether
// they have been undone. The selected run can be taken back; the window does that (undoRequested) and
// then shows the runs again (showRuns).
class HistoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HistoryDialog(QWidget* parent = nullptr);

    void showRuns(const QVector<RunHistory::Run>& runs);

signals:
    void undoRequested(const QString& runFolder);

private:
    void selectionChanged();

    QTableWidget* m_table;
    QPushButton* m_undo;
    QVector<RunHistory::Run> m_runs;
};
