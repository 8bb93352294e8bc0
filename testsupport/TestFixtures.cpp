/*
 * Finds the fixtures and source folders at run time: an environment variable wins, else a file
 * beside the binary names the fixtures, and the source tree is sought above them.
 */
#include "TestFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

QString FindFixturesDir()
{
    const QString fromEnv = qEnvironmentVariable("QM_FIXTURES_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Fixture paths are also taken while static objects are built, before
    // any QCoreApplication exists: find the binary through /proc.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QFile file(exe + QStringLiteral(".fixtures"));
    // Trimmed, since a trailing newline would end up inside each fixture path.
    if (file.open(QIODevice::ReadOnly))
        return QString::fromUtf8(file.readAll()).trimmed();
    std::fprintf(stderr,
                 "No fixture folder: set QM_FIXTURES_DIR or rebuild (%s.fixtures missing)\n",
                 qPrintable(exe));
    return QString();
}

} // namespace

QString TestFixturesDir()
{
    // Looked up once per process: later changes to the variable go unseen, and a failed lookup
    // stays empty.
    static const QString dir = FindFixturesDir();
    return dir;
}

QString TestFixture(const QString& name)
{
    return TestFixturesDir() + QLatin1Char('/') + name;
}

QString TestSourceDir()
{
    const QString fromEnv = qEnvironmentVariable("QM_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // cdUp() runs before each check: from /a/b/fixtures it tries /a/b, then /a, and stops at the
    // root.
    for (QDir dir(QDir::cleanPath(TestFixturesDir())); dir.cdUp();)
        if (dir.exists(QStringLiteral("ARCHITECTURE.md")))
            return dir.path();
    return QString();
}
