/*
 * Turns the [ICCard] section of an ini file into settings and builds from them the matching
 * reader, which the caller still has to open.
 */
#include "qmCardReader.h"

#include "qmEmulatedCardReader.h"
#include "qmIniFile.h"
#include "qmPcscCardReader.h"

#include <QDir>
#include <QFileInfo>

TqmCardReaderSettings TqmCardReaderSettings::Read(const TqmIniFile& ini)
{
    const QString section = QStringLiteral("ICCard");
    TqmCardReaderSettings settings;
    const QString kind = ini.ReadString(section, QStringLiteral("Reader"), QString()).trimmed();
    // Upper and lower case count alike; a missing, empty or misspelt value keeps Pcsc.
    if (kind.compare(QLatin1String("Emulated"), Qt::CaseInsensitive) == 0)
        settings.Reader = Kind::Emulated;
    settings.ReaderName = ini.ReadString(section, QStringLiteral("ReaderName"), QString());
    const QString image = ini.ReadString(section, QStringLiteral("CardImage"), QString());
    // An empty path must stay empty: resolved, it would name the ini file's folder, and the
    // emulated reader's Open would no longer answer NoReader.
    if (!image.isEmpty())
        settings.CardImage = QFileInfo(ini.FileName()).absoluteDir().absoluteFilePath(image);
    settings.FactoryKey =
        ini.ReadString(section, QStringLiteral("FactoryKey"), settings.FactoryKey).trimmed();
    return settings;
}

std::unique_ptr<CardReader> CreateCardReader(const TqmCardReaderSettings& settings)
{
    if (settings.Reader == TqmCardReaderSettings::Kind::Emulated)
        return std::make_unique<EmulatedCardReader>(settings.CardImage);
    return std::make_unique<PcscCardReader>(settings.ReaderName);
}
