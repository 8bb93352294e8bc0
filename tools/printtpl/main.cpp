// MakePrintTemplates <folder> [<template report folder>]: writes the shipped
// print templates into the folder and their factory copies into its Default/
// subfolder, and the templates of the template reports into the second
// folder when one is named.
#include "qmException.h"
#include "qmPrintTemplateBuilder.h"
#include "qmXlsxFile.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 3) {
        std::fprintf(stderr, "usage: MakePrintTemplates <setting/PrintTpl folder>"
                             " [<setting/Report/TemplateReport folder>]\n");
        return 2;
    }
    const QDir dir(args.at(1));
    try {
        for (const QString& folder : {dir.path(), dir.filePath(QStringLiteral("Default"))}) {
            if (!QDir().mkpath(folder))
                throw TqmException(QStringLiteral("cannot make ") + folder);
            for (const TPrintTemplateFile& file : BuildPrintTemplates())
                TqmXlsxFile::Save(file.Sheet, QDir(folder).filePath(file.FileName));
        }
        if (args.size() == 3) {
            const QDir reports(args.at(2));
            if (!QDir().mkpath(reports.path()))
                throw TqmException(QStringLiteral("cannot make ") + reports.path());
            for (const TPrintTemplateFile& file : BuildTemplateReportTemplates())
                TqmXlsxFile::Save(file.Sheet, reports.filePath(file.FileName));
        }
    } catch (const TqmException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
