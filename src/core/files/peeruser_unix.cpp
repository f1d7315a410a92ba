/*
 * Asks the kernel for the user id at the socket's other end and compares it with this process's
 * effective one.
 */
#include "peeruser.h"

#include "filesystemcalls.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool peerOf(int connection, uid_t* user)
{
#ifdef Q_OS_LINUX
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    *user = credentials.uid;
    return true;
#else
    gid_t group = 0;
    return getpeereid(connection, user, &group) == 0;
#endif
}

} // namespace

bool PeerUser::isCurrentUser(qintptr connection, QString* reason)
{
    uid_t user = 0;
    // Either call in peerOf() leaves its reason in errno, so it is read before anything else can
    // overwrite it.
    if (!peerOf(int(connection), &user)) {
        *reason = FileSystemCalls::errorText(errno);
        return false;
    }
    if (user == geteuid())
        return true;
    *reason = QStringLiteral("连接的另一端是其他用户（用户号 %1）的程序").arg(user);
    return false;
}
