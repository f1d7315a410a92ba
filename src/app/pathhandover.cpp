#include "pathhandover.h"

#include <QCryptographicHash>
#include <QDataStream>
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

} // namespace

PathHandover::PathHandover(const QString& name, QObject* parent) : QObject(parent), m_name(name)
{
    // Only this user's starts may hand paths in (a pipe's security descriptor, a socket file's mode).
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &PathHandover::takeConnection);
}

PathHandover::~PathHandover() = default;

QString PathHandover::userServerName()
{
    // The temporary folder holds the lock file (and on Unix the socket): starts that do not share it do not
    // meet, so a test can keep its windows apart from the user's own.
    const QByteArray place = (QDir::homePath() + QLatin1Char('\n') + QDir::tempPath()).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(place, QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("darvio-replace-") + QString::fromLatin1(digest);
}

QString PathHandover::lockFileName() const
{
    return QDir::temp().absoluteFilePath(m_name + QStringLiteral(".lock"));
}

PathHandover::Role PathHandover::start(const QStringList& paths)
{
    if (!paths.isEmpty() && handOver(paths))
        return Role::HandedOver;
    m_election = std::make_unique<QLockFile>(lockFileName());
    // The lock is never held for ever: a start that died holding it leaves a stale lock, which tryLock
    // removes. If it cannot be had at all (no temporary folder), the start goes on without it.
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
    // Whoever listened under this name before has not answered. On Unix the new socket file replaces the one
    // a killed window left behind (Qt makes it aside and renames it into place); Windows removes a pipe with
    // its last handle.
    return m_server.listen(m_name);
}

bool PathHandover::handOver(const QStringList& paths, int replyTimeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(connectTimeoutMs))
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
