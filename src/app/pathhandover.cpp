#include "pathhandover.h"

#include "handoverfolder.h"
#include "peeruser.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QLocalSocket>

namespace {

// Starts a message, so that something else writing to the socket is not read as paths.
const quint32 pathsMagic = 0x44525631; // "DRV1"
const char takenReply = '\1';
const QDataStream::Version streamVersion = QDataStream::Qt_5_15;

const int connectTimeoutMs = 5000;
// A start without paths only asks whether to listen itself: a window too busy to answer soon (scanning a
// large folder) is not waited for, and both windows listen.
const int askTimeoutMs = 2000;
// Long enough for a window to come up on a slow, busy machine (under Wine too).
const int electionTimeoutMs = 30000;

// Whether the process at the other end acts for this user; the connection is dropped otherwise, before a byte
// goes either way.
bool peerIsThisUser(QLocalSocket& socket)
{
    QString reason;
    if (PeerUser::isCurrentUser(socket.socketDescriptor(), &reason))
        return true;
    socket.abort();
    return false;
}

} // namespace

PathHandover::PathHandover(QObject* parent) : PathHandover(QString(), userServerName(), parent)
{
    m_folder = HandoverFolder::ofUser(&m_noFolderReason);
}

PathHandover::PathHandover(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent), m_folder(folder), m_name(name)
{
    // Only this user's starts may connect (a pipe's security descriptor, a socket file's mode); the peer is
    // asked all the same, since another user who made a pipe of this name first decides its security.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &PathHandover::takeConnection);
}

PathHandover::~PathHandover() = default;

QString PathHandover::userServerName()
{
    const QByteArray place = (QDir::homePath() + QLatin1Char('\n') + QDir::tempPath()).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(place, QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("darvio-replace-") + QString::fromLatin1(digest);
}

QString PathHandover::serverName() const
{
#ifdef Q_OS_WIN
    return m_name;
#else
    return m_folder + QLatin1Char('/') + m_name;
#endif
}

QString PathHandover::lockFileName() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

PathHandover::Role PathHandover::start(const QStringList& paths)
{
    if (m_folder.isEmpty()) {
        qWarning().noquote() << QStringLiteral("每次启动各开一个窗口：") + m_noFolderReason;
        return Role::Alone;
    }
    if (!paths.isEmpty() && handOver(paths))
        return Role::HandedOver;
    m_election = std::make_unique<QLockFile>(lockFileName());
    // The lock is never held for ever: a start that died holding it leaves a stale lock, which tryLock
    // removes. If it cannot be had at all (the folder is gone), the start goes on without it. No other user
    // can make a start wait: the folder is the user's own.
    m_election->tryLock(electionTimeoutMs);
    const bool answered = paths.isEmpty() ? handOver({}, askTimeoutMs) : handOver(paths);
    if (answered)
        return paths.isEmpty() ? Role::Alone : Role::HandedOver;
    return listen() ? Role::Receiver : Role::Alone;
}

void PathHandover::finishElection()
{
    m_election.reset();
}

bool PathHandover::listen()
{
    // Whoever listened under this name before has not answered, or was another user's. On Unix the new socket
    // file replaces the one a killed window left behind (Qt makes it aside and renames it into place);
    // Windows removes a pipe with its last handle. Pipes have one name space for all users, and Qt adds to a
    // pipe that another user made first where his pipe lets it: the starts of each then refuse the other's
    // end.
    return m_server.listen(serverName());
}

bool PathHandover::handOver(const QStringList& paths, int replyTimeoutMs) const
{
    if (m_folder.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(connectTimeoutMs) || !peerIsThisUser(socket))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << pathsMagic << paths;
    socket.write(message);
    if (!socket.waitForBytesWritten(replyTimeoutMs))
        return false;
    // The window answers once it has read the whole message; without the answer the paths may be lost.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(replyTimeoutMs))
            return false;
    }
    char reply = 0;
    const bool taken = socket.getChar(&reply) && reply == takenReply;
    socket.disconnectFromServer();
    return taken;
}

void PathHandover::takeConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readPaths(socket); });
        // Data may have come with the connection, before readyRead was connected.
        if (socket->bytesAvailable() > 0)
            readPaths(socket);
    }
}

void PathHandover::readPaths(QLocalSocket* socket)
{
    QDataStream in(socket);
    in.setVersion(streamVersion);
    in.startTransaction();
    quint32 magic = 0;
    in >> magic;
    if (in.status() == QDataStream::Ok && magic != pathsMagic) {
        socket->abort();
        return;
    }
    QStringList paths;
    in >> paths;
    if (!in.commitTransaction())
        return; // the rest of the message has not arrived yet
    socket->putChar(takenReply);
    socket->flush();
    if (!paths.isEmpty())
        emit pathsReceived(paths);
}
