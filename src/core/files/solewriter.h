#pragma once

#include <QString>

class QFile;

// The handle a file is written in place through, as the file's only writer for as long as the write lasts, so
// that another program's write during it is not lost unseen where the system gives a way to see it.
//
// Windows: the file is opened sharing reading only. While it is open no other program may open it for writing
// (its open fails), and it is not opened while another program has it open for writing (a sharing violation).
//
// Linux: a write lease (F_SETLEASE F_WRLCK) on the handle, which the system grants only while no other handle
// to the file is open anywhere, and breaks when another program opens the file or truncates it by name. That
// open then waits until the lease ends: an open for writing shows as wanted(), so that the writer can put the
// old content back before the other program writes; an open for reading waits and then reads the content
// whole. The system ends a lease itself once a program has waited /proc/sys/fs/lease-break-time (45 s by
// default). Only the file's owner (or a process with CAP_LEASE) gets a lease, and only on a file system that
// has them (not NFS, SMB or FUSE): elsewhere, as on other systems, no other program's write is seen.
class SoleWriter
{
public:
    enum class Guard
    {
        Held,          // no other program can write the file unseen until end()
        NotAvailable,  // the system gives no way to see another program's write
        OpenElsewhere, // the file is open elsewhere already: a write through that handle would go unseen
    };

    SoleWriter() = default;
    ~SoleWriter() { end(); }
    SoleWriter(const SoleWriter&) = delete;
    SoleWriter& operator=(const SoleWriter&) = delete;

    // Opens the file at path (following links) for reading and writing into *file, unbuffered. False with the
    // system's text where it cannot be opened, a sharing violation on Windows among them.
    static bool open(const QString& path, QFile* file, QString* error);

    // From here on until end(), for a file that open() opened and that stays open until then.
    Guard guard(const QFile& file);
    // Whether another program asked to write the file since guard(): it waits until end().
    bool isWanted() const;
    // Lets whatever waits for the file go on.
    void end();

private:
    int m_handle = -1;
};
