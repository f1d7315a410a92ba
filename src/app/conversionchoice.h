#pragma once

#include "outputencoding.h"

#include <QHash>
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

// 转换编码: the encoding the window's runs write their files in, one of exclusive checkable actions in a
// menu of their own, remembered in the settings file as soon as it is chosen. Keep (the default) writes
// every file in the encoding it was read in.
class ConversionChoice : public QObject
{
    Q_OBJECT

public:
    explicit ConversionChoice(QWidget* parent);

    // Owned by this choice's parent widget.
    QMenu* menu() const { return m_menu; }
    OutputEncoding::Target target() const { return m_target; }
    // "将转换为 UTF-8"; empty for Keep.
    QString notice() const;

signals:
    void changed();

private:
    void choose(OutputEncoding::Target target);

    QMenu* m_menu;
    QActionGroup* m_group;
    QHash<QAction*, OutputEncoding::Target> m_targets;
    OutputEncoding::Target m_target = OutputEncoding::Target::Keep;
};
