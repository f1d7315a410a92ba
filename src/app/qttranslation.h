#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

// Qt's own texts in Chinese: the buttons of message boxes and file dialogs, the text boxes' context menu.
// The program's own texts are Chinese whatever the system's language, so Qt's are too: English buttons beside
// them would be a mix of two languages.
class QtTranslation : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // Where Qt's translations are looked for, in this order: a "translations" folder beside the program (the
    // Windows zip and installer ship one), then Qt's own (on Linux the system's, from qttranslations5-l10n).
    static QStringList standardFolders();

    // Loads Qt's Chinese texts from the first folder that holds them and installs them for the whole
    // application. False, with nothing installed, where no folder holds them.
    bool install(const QStringList& folders = standardFolders());
    // The file the texts came from, empty before install() succeeded.
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
};
