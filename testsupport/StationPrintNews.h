#pragma once
// What the station's main window of this machine hears from the print
// program while a test runs: the tickets it could not print and those it
// printed after all, in the order told. It listens where the main window
// would (the test's private runtime folder must be made first).
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"

#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

struct TStationPrintNews {
    QStringList Failed;
    QStringList Printed;
    TqmLocalListener Listener{[this](quint32 message, const QByteArray& data) {
        if (message == WM_PRINTFAILED)
            Failed << QString::fromUtf8(data);
        else if (message == WM_PRINTDONE)
            Printed << QString::fromUtf8(data);
        else
            return qint32(0);
        return qint32(1);
    }};
    TStationPrintNews() { EXPECT_TRUE(Listener.Listen(DorvelMainWindowName)); }
};

// Whether what the station was told ends with what a text function says,
// whatever the function puts where the reason goes (CUPS's words vary).
inline bool EndsAsSaid(const QString& told, const std::function<QString(const QString&)>& text)
{
    const QStringList around = text(QStringLiteral("\x01")).split(QLatin1Char('\x01'));
    if (around.size() != 2 || !told.endsWith(around[1]))
        return false;
    const qsizetype at = told.lastIndexOf(around[0]);
    return at >= 0 && at + around[0].size() < told.size() - around[1].size();
}

// Said in the cashier's words: no word of a foreign language but the names
// the texts use (the product's), and a printer's own words only after ours
// for them ("打印机报告：..."). Capitals alone are names (CUPS, PDF) and
// ticket numbers; a file's path names where a disk is.
inline bool InCashiersWords(const QString& told)
{
    QString ours = told;
    const qsizetype reported = ours.indexOf(QStringLiteral("打印机报告："));
    if (reported >= 0)
        ours.truncate(reported);
    ours.remove(QStringLiteral("Velmaro"));
    ours.remove(QRegularExpression(QStringLiteral("/[!-~]+")));
    return !ours.contains(QRegularExpression(QStringLiteral("[a-z]{2,}")));
}
