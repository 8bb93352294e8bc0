// The main of every test binary: a QApplication exists for the whole run, so
// widgets, timers, sockets and database drivers work as they do in the programs.
#include "ChildProcess.h"
#include "PrivateProgramTree.h"
#include "TestBook.h"
#include "qmAppPaths.h"
#include "qmFonts.h"
#include "qmPasswordHash.h"
#include "qmProgramStyle.h"

#include <memory>

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Test discovery runs the binary at build time without CTest's environment:
    // without a display Qt would abort, so default to the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());

    QApplication app(argc, argv);
    QApplication::setApplicationName("DorvelTests");
    // Pictures taken in tests use the same fonts as the programs.
    InstallFontSubstitutions();
    InstallProgramStyle();
    // Every test book stores hashed passwords; the full cost of a hash would
    // make each new book slow without testing anything more.
    TqmPasswordHash::SetIterations(1000);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest does it at build time) runs none.
    std::unique_ptr<TPrivateProgramTree> tree;
    if (!::testing::GTEST_FLAG(list_tests)) {
        tree = std::make_unique<TPrivateProgramTree>(QCoreApplication::applicationDirPath());
        if (tree->IsValid())
            TqmAppPaths::SetBaseOverride({tree->BinDir(), QString(), false});
        JoinParentInstallation();
    }
    return RUN_ALL_TESTS();
}
