#pragma once
// Where a test binary's fixture files lie: its test folder's fixtures/.
// The folder reaches the binary at run time (CTest sets QM_FIXTURES_DIR;
// run by hand, the binary reads the file "<binary>.fixtures" that the build
// writes beside it), so the compiled objects name no clone's folder and a
// second clone of the same commit takes them from the compiler cache.
#include <QString>

QString TestFixturesDir();

// TestFixturesDir() + "/" + name
QString TestFixture(const QString& name);

// The source tree the binary was built from: QM_SOURCE_DIR (set by CTest),
// else the folder above the fixtures that holds ARCHITECTURE.md. Learnt at
// run time for the same reason as the fixtures; empty when neither is found.
QString TestSourceDir();
