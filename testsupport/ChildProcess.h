#pragma once
// Tests that need several processes on one book (ID and number reservations
// must never collide across stations) start copies of their own test binary.
// The parent names one child test; each child runs it on the parent's book and
// hands back one text.
#include "qmDatabaseInfo.h"

#include <QString>
#include <QStringList>
#include <optional>

// Starts `count` copies of this test binary at once, each running only the
// test `childTest` ("Suite.Name") on the book, and returns what each child
// wrote with WriteChildOutput, in start order. A child that fails or writes
// nothing fails the calling test (gtest assertions inside).
QStringList RunChildProcesses(const TqmDatabaseInfo& book, const QString& childTest, int count);

// In a child: the parent's book; nothing when this process is no child (the
// child test then skips itself).
std::optional<TqmDatabaseInfo> ChildBook();
// In a child: the text handed back to the parent.
void WriteChildOutput(const QString& text);
