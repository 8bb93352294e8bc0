#pragma once
// Tests that need several processes on one book (ID and number reservations
// must never collide across stations) start copies of their own test binary.
// The parent names one child test; each child runs it on the parent's book and
// hands back one text.
#include "qmDatabaseInfo.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Starts `count` copies of this test binary at once, each running only the
// test `childTest` ("Suite.Name") on the book, and returns what each child
// wrote with WriteChildOutput, in start order. A child that fails or writes
// nothing fails the calling test (gtest assertions inside).
// environment: variables set for the children over this process's own.
QStringList RunChildProcesses(const TqmDatabaseInfo& book, const QString& childTest, int count,
                              const QMap<QString, QString>& environment = {});

// Starts one such copy without waiting for it: a child that works beside
// the calling test (holds the book open, or is stopped in the middle). It
// hands its text back in outFile.
std::unique_ptr<QProcess> StartChildProcess(const TqmDatabaseInfo& book, const QString& childTest,
                                            const QString& outFile,
                                            const QMap<QString, QString>& environment = {});

// In a child: the file its text goes to; siblings of it may carry signs
// between parent and child.
QString ChildOutputFile();

// In a child: the parent's book; nothing when this process is no child (the
// child test then skips itself).
std::optional<TqmDatabaseInfo> ChildBook();
// In a child: the text handed back to the parent.
void WriteChildOutput(const QString& text);
// In a child: counts the parent's installation as its own, so it reaches the
// programs the parent started (its print program); the test main calls it.
void JoinParentInstallation();
