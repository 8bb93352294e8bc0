#pragma once
// Zip archives written byte by byte, declaring what a test wants them to
// declare: what a hostile backup says about itself, where no zip program
// would write it so.
#include <QString>

// An archive of `count` empty stored entries ("f0000001", ...), with the
// zip64 end records once the count passes what the plain end record holds.
// False when the file cannot be written.
bool WriteZipOfEmptyEntries(const QString& path, int count);

// Makes the central directory of the archive declare `packed` bytes of
// packed data for the entry (the local header and the data stay as they
// are), in its zip64 field when it has one. False when the archive has no
// such entry.
bool DeclarePackedSize(const QString& path, const QString& entry, quint32 packed);
