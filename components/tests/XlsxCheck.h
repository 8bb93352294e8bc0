/*
 * Unpacks a workbook held in memory into a map from part name to content, then checks that map in
 * passes. The first looks for the parts a workbook cannot do without; the second parses each part
 * and gathers content types and relationship targets along the way. The last two compare what was
 * gathered with the part names, so they must come after the parsing. Problems are collected rather
 * than ending the check, except when the data does not open as a zip.
 */
#pragma once
// What a spreadsheet program needs of a written workbook: the package parts,
// content types for each, relationships that lead to parts that exist, and
// well-formed XML throughout. Returns the problems found, none when sound.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>
#include <quazip.h>
#include <quazipfile.h>

inline QStringList CheckWorkbookStructure(QByteArray data)
{
    QStringList problems;
    // QBuffer needs an array it may write to, hence the parameter by value.
    QBuffer buffer(&data);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return {QStringLiteral("not a zip archive")};

    QHash<QString, QByteArray> parts;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        // A part that fails here stays out of the map, so it can be reported again as missing.
        if (!file.open(QIODevice::ReadOnly)) {
            problems << QStringLiteral("cannot unpack ") + zip.getCurrentFileName();
            continue;
        }
        parts.insert(zip.getCurrentFileName(), file.readAll());
    }

    for (const char* needed :
         {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
          "xl/styles.xml", "xl/worksheets/sheet1.xml"})
        if (!parts.contains(QLatin1String(needed)))
            problems << QStringLiteral("missing ") + QLatin1String(needed);

    QStringList overrides;
    QStringList defaults;
    QHash<QString, QStringList> targets; // rels part -> targets
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        QXmlStreamReader xml(it.value());
        // atEnd is also true after a parse error, so malformed XML ends the loop and is reported
        // below it.
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("Override"))
                overrides << a.value(QLatin1String("PartName")).toString();
            else if (xml.name() == QLatin1String("Default"))
                defaults << a.value(QLatin1String("Extension")).toString();
            else if (xml.name() == QLatin1String("Relationship"))
                targets[it.key()] << a.value(QLatin1String("Target")).toString();
        }
        if (xml.hasError())
            problems << QStringLiteral("%1: %2").arg(it.key(), xml.errorString());
    }

    for (const QString& name : parts.keys()) {
        if (name == QLatin1String("[Content_Types].xml"))
            continue;
        // "xl/styles.xml" gives "xml" and "_rels/.rels" gives "rels". An Override names a part
        // with a leading slash, as in "/xl/styles.xml".
        const QString extension = name.section(QLatin1Char('.'), -1);
        if (!overrides.contains(QLatin1Char('/') + name) && !defaults.contains(extension))
            problems << QStringLiteral("no content type for ") + name;
    }
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        // "xl/_rels/workbook.xml.rels" speaks for "xl/workbook.xml".
        const QString source = QString(it.key()).remove(QStringLiteral("_rels/")).chopped(5);
        // Targets are relative to the folder of the source part: from "xl/workbook.xml" the folder
        // is "xl/", and "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". For
        // "_rels/.rels" the source is empty, so its targets start at the root.
        const QString dir = source.contains(QLatin1Char('/'))
                                ? source.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/')
                                : QString();
        for (const QString& target : it.value()) {
            const QString path =
                target.startsWith(QLatin1Char('/')) ? target.mid(1) : QDir::cleanPath(dir + target);
            if (!parts.contains(path))
                problems << QStringLiteral("%1 leads to missing %2").arg(it.key(), path);
        }
    }
    return problems;
}
