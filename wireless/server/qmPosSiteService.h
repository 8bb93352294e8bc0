#pragma once
// TEMPORARY local stand-in until the POS site service lands; never merged.
#include "qmDataSet.h"
class TPosSiteService {
public:
    static QString GetPosSiteIDByDeviceID(const QString& deviceID, const QString& deviceName,
                                          const QString& deviceType);
    static TqmDataSetPtr GetPosSiteByID(const QString& posSiteID);
};
