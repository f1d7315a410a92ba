#pragma once

#include <QString>
#include <QtGlobal>

// Who is at the other end of a local connection, which Qt does not tell: a Unix domain socket, or a named
// pipe on Windows, at either end (the handle QLocalSocket::socketDescriptor() gives).
namespace PeerUser {

// Whether the process at the other end acts for the user this process acts for: on Unix its effective user id
// when it connected or listened, on Windows the user of its access token. False with the reason where it
// cannot be told: an unknown peer is never taken for the user.
bool isCurrentUser(qintptr connection, QString* reason);

} // namespace PeerUser
