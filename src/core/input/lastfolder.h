#pragma once

#include <QString>

// The folder that the user last took files from or put a file in, one per kind of dialog (key), kept in the
// settings file (group "folders"), so that the next dialog of that kind opens there rather than in the
// working folder.
class LastFolder
{
public:
    explicit LastFolder(const QString& key);

    // The folder kept; "." (the working folder) while none is kept or the one kept is gone.
    QString folder() const;
    // A chosen path: a folder is kept as it is, a file (also one not yet written) by its folder.
    void remember(const QString& chosen) const;

private:
    const QString m_key;
};
