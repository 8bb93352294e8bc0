#pragma once
// The installed layout (bin/, Setting/, Data/) of one test process, in a
// temporary folder: what the code under test writes beside "the programs"
// (App.ini, logs, books, edited templates, the print spool) lands there, so
// the build tree stays as it was built and no two test processes share a log.
// bin/ holds the programs as hard links, so a program a test starts finds the
// same tree as its own and belongs to the same installation as the test.
#include <QString>
#include <QTemporaryDir>

class TPrivateProgramTree {
public:
    // Builds the tree from the layout around `builtBinDir`.
    explicit TPrivateProgramTree(const QString& builtBinDir);
    TPrivateProgramTree(const TPrivateProgramTree&) = delete;
    TPrivateProgramTree& operator=(const TPrivateProgramTree&) = delete;

    bool IsValid() const { return m_root.isValid(); }
    QString BinDir() const;

    // Removes the trees in `folder` of this program's test processes that
    // are gone without removing their own, an hour after they were made; a
    // new tree does it in the temporary folder, leaving its own (`ownRoot`).
    static void RemoveTreesOfGoneProcesses(const QString& folder, const QString& ownRoot = {});

private:
    QTemporaryDir m_root;
};

// The program `name` (DvPrint, DvDb, ...) as a test starts it: from this
// process's program tree when there is one, so that what it writes beside
// itself lands there too; else from the build.
QString TestProgram(const QString& name);
