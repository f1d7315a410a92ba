/*
 * Shows the built-in guide in a browser above two buttons, one going back through the browser's
 * history and the other rejecting the dialog.
 */
#include "userguidedialog.h"

#include "guidebrowser.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

UserGuideDialog::UserGuideDialog(QWidget* parent) : QDialog(parent), m_browser(new GuideBrowser(this))
{
    // The guide lives in a static library's resources, which are not registered by themselves.
    Q_INIT_RESOURCE(guide);
    setObjectName(QStringLiteral("userGuideDialog"));
    setWindowTitle(tr("使用说明"));
    m_browser->setSource(guideAddress());

    auto* buttons = new QDialogButtonBox(this);
    // ActionRole makes the box emit neither accepted nor rejected, so this button needs its own
    // clicked connection and leaves the dialog open.
    QPushButton* back = buttons->addButton(tr("返回"), QDialogButtonBox::ActionRole);
    back->setObjectName(QStringLiteral("backButton"));
    // No page has been left yet; backwardAvailable switches the button from here on.
    back->setEnabled(false);
    QPushButton* close = buttons->addButton(tr("关闭"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    // An available area of 1920 by 1040 gives 900 by 832; one 1000 wide gives a width of 800.
    resize(qMin(900, screen.width() * 4 / 5), screen.height() * 4 / 5);
}

QUrl UserGuideDialog::guideAddress()
{
    return QUrl(QStringLiteral("qrc:/guide/user-guide.zh.md"));
}
