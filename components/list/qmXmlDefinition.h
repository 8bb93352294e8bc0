#pragma once
// The definition files of lists and reports, read as XML documents. A window
// opened again takes its definition's document from the one built when the
// file was last read on this thread, while the file still holds the same text
// (reading a file of a few kilobytes costs little; building its document
// costs the window's opening more). The documents handed out are shared with
// that store: read them, never change them.
#include <QDomDocument>
#include <QString>

struct TqmXmlDefinition {
    QDomDocument Document;
    bool Readable = false;   // the file could be opened and read
    bool WellFormed = false; // and its text is a well-formed document
    QString Error;           // what is wrong with the text, and where
    int Line = 0;
};

TqmXmlDefinition ReadXmlDefinition(const QString& path);
