#pragma once
// What the station's main window of this machine hears from the print
// program while a test runs: the tickets it could not print and those it
// printed after all, in the order told. It listens where the main window
// would (the test's private runtime folder must be made first).
#include "qmLocalChannel.h"
#include "qmPrintTaskClient.h"

#include <QStringList>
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
