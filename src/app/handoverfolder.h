#pragma once

#include <QString>

// The folder where one user's starts of the window meet: it holds the lock file of their election and, on
// Unix, the socket of the window that takes the paths of later starts. Only the user may create anything in
// it, so that no other user's socket is found there and no other user's lock file makes a start wait.
class HandoverFolder
{
public:
    // Unix: the user's runtime folder (XDG_RUNTIME_DIR) where it is the user's own and private, else
    // "darvio-replace-<user id>" in the temporary folder, made when missing. Empty, with the reason, where
    // that one is not the user's own and private either (another user made it first): then no window takes
    // the paths of later starts. Windows: the temporary folder, which is under the user's profile.
    static QString ofUser(QString* reason = nullptr);

    // Whether path is a folder of this user's (not a link to one) that no other user may enter.
    static bool isOwnAndPrivate(const QString& path, QString* reason);
};
