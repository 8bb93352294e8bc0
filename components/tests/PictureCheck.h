#pragma once
// Compares a picture a control drew with its reference picture in the
// fixtures. A difference beyond antialiasing fails the test and leaves the
// picture taken beside the test binary. With QM_UPDATE_REFERENCE=1 the
// pictures taken become the new references.
#include "TestFixtures.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace picture_check {

// Channels may differ this much (antialiasing, text hinting) ...
constexpr int kChannelTolerance = 40;
// ... and this share of pixels may differ more.
constexpr double kPixelShare = 0.002;

inline void ExpectLooksLike(const QImage& taken, const QString& reference)
{
    const QString referencePath = TestFixture(reference);
    const QImage actual = taken.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariable("QM_UPDATE_REFERENCE") == QLatin1String("1")) {
        ASSERT_TRUE(actual.save(referencePath));
        return;
    }
    const QImage expected = QImage(referencePath).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "no reference " << referencePath.toStdString();

    const QString actualPath =
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QFileInfo(reference).completeBaseName() + QStringLiteral(".actual.png"));
    if (actual.size() != expected.size()) {
        actual.save(actualPath);
        FAIL() << "size " << actual.width() << "x" << actual.height() << " instead of "
               << expected.width() << "x" << expected.height() << "; taken picture in "
               << actualPath.toStdString();
    }
    qint64 differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int d =
                qMax(qMax(qAbs(qRed(a[x]) - qRed(e[x])), qAbs(qGreen(a[x]) - qGreen(e[x]))),
                     qMax(qAbs(qBlue(a[x]) - qBlue(e[x])), qAbs(qAlpha(a[x]) - qAlpha(e[x]))));
            if (d > kChannelTolerance)
                ++differing;
        }
    }
    const qint64 allowed = qint64(actual.width()) * actual.height() * kPixelShare;
    if (differing > allowed) {
        actual.save(actualPath);
        ADD_FAILURE() << differing << " pixels differ from " << referencePath.toStdString()
                      << " (allowed " << allowed << "); taken picture in "
                      << actualPath.toStdString();
    }
}

} // namespace picture_check

using picture_check::ExpectLooksLike;
