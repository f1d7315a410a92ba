#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLocalSocket;

// One window per user takes the paths of later starts. Explorer starts the program once per item selected for
// its right-click, all at about the same time: the starts elect one window under a lock file, and every other
// start with paths hands them to that window through a local socket (a named pipe on Windows) and ends.
//
// The election: a start that cannot hand its paths over takes the lock, asks again (another start may have
// begun to listen meanwhile), and otherwise listens itself. The lock is kept until the new window's event
// loop runs (finishElection()), so no start finds a listener that cannot answer yet and opens a window of its
// own.
//
// Paths go only to a window of the same user, and are taken only from a start of the same user: each end asks
// the system whose process is at the other (PeerUser). A start that finds another user's window under the
// name treats it as no window at all.
class PathHandover : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        HandedOver, // another window took the paths: this start ends
        Receiver,   // this start opens the window and takes the paths of later starts
        Alone,      // this start opens a window; another window, or none, takes the paths of later starts
    };

    // The user's own: the lock file, and on Unix the socket, in HandoverFolder::ofUser(), named after
    // userServerName(). Where the user has no such folder, every start opens a window of its own.
    explicit PathHandover(QObject* parent = nullptr);
    // folder: holds the lock file and, on Unix, the socket; empty: no window takes the paths of later starts.
    // name: the socket's (the pipe's on Windows).
    PathHandover(const QString& folder, const QString& name, QObject* parent = nullptr);
    ~PathHandover() override;

    // One name per user (home folder) and temporary folder, so that starts that do not share the temporary
    // folder do not meet: a test keeps its windows apart from the user's own.
    static QString userServerName();

    // Decides what this start does with its paths (none: a start without arguments, which always opens a
    // window of its own, as it always has, but listens when no other window does).
    Role start(const QStringList& paths);
    // Lets the next start take part in the election: call once the event loop runs.
    void finishElection();

    // Hands paths to the window that listens; true when it answered within replyTimeoutMs that it took them.
    // An empty list only asks whether a window answers.
    bool handOver(const QStringList& paths, int replyTimeoutMs = 20000) const;
    bool isListening() const { return m_server.isListening(); }
    // What QLocalServer and QLocalSocket take: on Unix the socket's path, on Windows the pipe's name.
    QString serverName() const;
    QString lockFileName() const;

signals:
    // Paths handed over by a later start, to be added to the Mode 1 list.
    void pathsReceived(const QStringList& paths);

private:
    bool listen();
    void takeConnection();
    void readPaths(QLocalSocket* socket);

    QString m_folder;
    QString m_noFolderReason; // why the user has no folder of his own for the election
    const QString m_name;
    QLocalServer m_server;
    std::unique_ptr<QLockFile> m_election;
};
