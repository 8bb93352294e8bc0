#pragma once
// A write that failed because the disk is full is said in plain words, with
// where the disk is, rather than as the file's error text.
#include "qmException.h"

#include <QString>

class TqmDiskFullException : public TqmException {
public:
    using TqmException::TqmException;
};

// Raises for a write of the file that failed, called at once (errno is still
// the write's): TqmDiskFullException when the disk is full, else TqmException
// "不能写入 <file>：<reason>".
[[noreturn]] void ThrowWriteFailed(const QString& file, const QString& reason = QString());

// Raises TqmDiskFullException for the disk that holds the file: a write of
// it found the disk full (a database engine said so).
[[noreturn]] void ThrowDiskFull(const QString& file);
// Raises TqmDiskFullException for a write past the largest file the disk (or
// the system) allows.
[[noreturn]] void ThrowFileTooLarge(const QString& file);

// Whether the disk that holds the file is full: a write there just failed
// for want of room (the system said so, or less than a block of the writes
// is left).
bool DiskLooksFull(const QString& file);
