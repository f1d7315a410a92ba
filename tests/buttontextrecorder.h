#pragma once

#include "replacerun.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QStringList>

// Records the start button's text once after the press and once after every report of the run. The window
// handles each report before this recorder does (connections run in the order they were made), so every
// text the window shows is seen, even when many reports arrive in one pass of the event loop.
class ButtonTextRecorder
{
public:
    ButtonTextRecorder(QAbstractButton* button, ReplaceRun* run) : m_button(button)
    {
        m_connection = QObject::connect(run, &ReplaceRun::workerReported, [this] { record(); });
    }
    ~ButtonTextRecorder() { QObject::disconnect(m_connection); }

    void record() { m_texts << (m_button ? m_button->text() : QString()); }
    QStringList texts() const { return m_texts; }

private:
    QPointer<QAbstractButton> m_button;
    QMetaObject::Connection m_connection;
    QStringList m_texts;
};
