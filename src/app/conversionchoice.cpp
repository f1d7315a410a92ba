/*
 * Builds the menu of output encodings from one table, restores the saved choice and stores a new
 * one. A triggered action is mapped back to its target and passed to choose(), which updates the
 * target, writes the setting and then signals the change. Readers use target() and notice(), which
 * follow that one member.
 */
#include "conversionchoice.h"

#include "settings.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

const QString settingsGroup = QStringLiteral("set");
const QString settingsKey = QStringLiteral("convert");

struct Choice
{
    OutputEncoding::Target target;
    const char* objectName;
};

// The order here is the order in the menu. A target left out could still be restored from the
// settings, but no action would show it as checked.
const Choice choices[] = {
    {OutputEncoding::Target::Keep, "convertKeepAction"},
    {OutputEncoding::Target::Utf8, "convertUtf8Action"},
    {OutputEncoding::Target::Utf8WithMark, "convertUtf8BomAction"},
    {OutputEncoding::Target::Gbk, "convertGbkAction"},
    {OutputEncoding::Target::Gb18030, "convertGb18030Action"},
    {OutputEncoding::Target::Big5, "convertBig5Action"},
    {OutputEncoding::Target::Utf16LittleEndianWithMark, "convertUtf16LeBomAction"},
};

QString textOf(OutputEncoding::Target target)
{
    switch (target) {
    case OutputEncoding::Target::Keep:
        return ConversionChoice::tr("不转换（保持原编码）");
    case OutputEncoding::Target::Utf8WithMark:
        return ConversionChoice::tr("转为 UTF-8（带 BOM）");
    case OutputEncoding::Target::Utf16LittleEndianWithMark:
        return ConversionChoice::tr("转为 UTF-16LE（带 BOM）");
    // Named one by one instead of under a default, so that a compiler can warn when a new target
    // is not handled.
    case OutputEncoding::Target::Utf8:
    case OutputEncoding::Target::Gbk:
    case OutputEncoding::Target::Gb18030:
    case OutputEncoding::Target::Big5:
        break;
    }
    return ConversionChoice::tr("转为 %1").arg(OutputEncoding::shownName(target));
}

} // namespace

ConversionChoice::ConversionChoice(QWidget* parent)
    : QObject(parent), m_menu(new QMenu(tr("转换编码"), parent)), m_group(new QActionGroup(this))
{
    setObjectName(QStringLiteral("conversionChoice"));
    m_menu->setObjectName(QStringLiteral("convertMenu"));
    m_group->setExclusive(true);
    // An unknown or missing name in the settings file is no conversion.
    OutputEncoding::Target saved = OutputEncoding::Target::Keep;
    OutputEncoding::fromName(readSetting(settingsFileName(), settingsGroup, settingsKey), &saved);
    m_target = saved;
    for (const Choice& choice : choices) {
        QAction* action = m_menu->addAction(textOf(choice.target));
        action->setObjectName(QLatin1String(choice.objectName));
        action->setCheckable(true);
        // Checking an action in code emits toggled but not triggered, so restoring the choice
        // neither writes the setting nor emits changed().
        action->setChecked(choice.target == m_target);
        m_group->addAction(action);
        m_targets.insert(action, choice.target);
        if (choice.target == OutputEncoding::Target::Keep)
            m_menu->addSeparator();
    }
    connect(m_group, &QActionGroup::triggered, this,
            [this](QAction* action) { choose(m_targets.value(action)); });
}

QString ConversionChoice::notice() const
{
    if (m_target == OutputEncoding::Target::Keep)
        return QString();
    return tr("将转换为 %1").arg(OutputEncoding::shownName(m_target));
}

void ConversionChoice::choose(OutputEncoding::Target target)
{
    // Picking the current encoding again triggers its action too; nothing is written or signalled
    // then.
    if (target == m_target)
        return;
    // Set before changed() is emitted, so a slot that asks for target() or notice() gets the new
    // choice.
    m_target = target;
    writeSetting(settingsFileName(), settingsGroup, settingsKey, OutputEncoding::name(target));
    emit changed();
}
