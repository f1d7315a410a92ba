// Another user's program at the window's socket, for the tests that run it as another user:
//   handoverpeer listen SOCKET          listens, open to every user, answers every message as the window
//                                       does, and writes each piece it reads to its output as "read HEX";
//   handoverpeer send SOCKET PATH...    hands the paths over as a later start does; exit code 0 when the
//                                       window answered that it took them, 1 when not, 2 when nobody listens.
#include <QCoreApplication>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QTextStream>

namespace {

const char takenReply = '\1';

int listenAt(const QString& name)
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    QTextStream out(stdout);
    if (!server.listen(name)) {
        QTextStream(stderr) << server.errorString() << '\n';
        return 2;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &out] {
                out << "read " << socket->readAll().toHex() << '\n';
                out.flush();
                socket->putChar(takenReply);
                socket->flush();
            });
        }
    });
    out << "listening\n";
    out.flush();
    return QCoreApplication::exec();
}

int send(const QString& name, const QStringList& paths)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000))
        return 2;
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << quint32(0x44525631) << paths;
    socket.write(message);
    socket.waitForBytesWritten(5000);
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(5000))
            return 1;
    }
    char reply = 0;
    return socket.getChar(&reply) && reply == takenReply ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("listen"))
        return listenAt(arguments.at(2));
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("send"))
        return send(arguments.at(2), arguments.mid(3));
    QTextStream(stderr) << "usage: handoverpeer listen SOCKET | send SOCKET PATH...\n";
    return 2;
}
