#include "peeruser.h"

#include "filesystemcalls.h"

#include <QByteArray>

#include <qt_windows.h>

namespace {

bool failWithLastError(QString* reason)
{
    *reason = FileSystemCalls::errorText(int(GetLastError()));
    return false;
}

// The user of a process's access token, as TOKEN_USER.
bool tokenUserOf(HANDLE process, QByteArray* user, QString* reason)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return failWithLastError(reason);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user->resize(int(size));
    const bool read = (size > 0 && GetTokenInformation(token, TokenUser, user->data(), size, &size)) ||
                      failWithLastError(reason);
    CloseHandle(token);
    return read;
}

PSID sidIn(QByteArray& user)
{
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// The process at the other end of the pipe: the one that made the pipe for its client, the client's for the
// one that made it. A client on another computer gets through the pipe's access list (Qt's UserAccessOption)
// only as this same user; its process number is one of that computer's, so whatever it names here, no other
// user is let in.
bool peerProcessOf(HANDLE pipe, ULONG* process, QString* reason)
{
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return failWithLastError(reason);
    if ((flags & PIPE_SERVER_END) == 0)
        return GetNamedPipeServerProcessId(pipe, process) || failWithLastError(reason);
    return GetNamedPipeClientProcessId(pipe, process) || failWithLastError(reason);
}

} // namespace

bool PeerUser::isCurrentUser(qintptr connection, QString* reason)
{
    ULONG id = 0;
    if (!peerProcessOf(HANDLE(connection), &id, reason))
        return false;
    // Another user's process, or its token, is usually not even open to this user: that is a refusal too.
    const HANDLE peer = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!peer)
        return failWithLastError(reason);
    QByteArray peerUser;
    const bool known = tokenUserOf(peer, &peerUser, reason);
    CloseHandle(peer);
    QByteArray ownUser;
    if (!known || !tokenUserOf(GetCurrentProcess(), &ownUser, reason))
        return false;
    if (EqualSid(sidIn(peerUser), sidIn(ownUser)))
        return true;
    *reason = QStringLiteral("连接的另一端是其他用户的程序");
    return false;
}
