#pragma once
// A folder on a small disk of its own, for a test that fills a disk and frees
// it at will: a tmpfs of a few pages mounted on the folder (only root may
// mount one, as the tests run in CI), taken off again when the object goes.
// A test fills it to leave room for exactly so much, then frees it.
#include <QString>

class TSmallDisk {
public:
    // Mounts a tmpfs of sizeBytes on the folder, made when missing; see
    // IsMounted and Error.
    TSmallDisk(QString folder, qint64 sizeBytes);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    // Whether this user may mount a disk at all (root).
    static bool CanMount();
    bool IsMounted() const { return m_mounted; }
    QString Error() const { return m_error; }
    QString Folder() const { return m_folder; }

    // Takes the disk's room (a file of its own in the folder) until room
    // bytes are left, a whole number of the disk's pages; false with Error
    // when it cannot.
    bool LeaveRoom(qint64 room);
    // Frees what LeaveRoom took.
    bool Free();
    // The bytes the disk has left.
    qint64 Available() const;
    // The bytes a file of this size takes on the disk.
    static qint64 Pages(qint64 bytes);

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};
