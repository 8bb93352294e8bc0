/*
 * Reads a definition file's whole text on every call, but parses it only when the bytes differ
 * from those last parsed successfully for that path on this thread.
 */
#include "qmXmlDefinition.h"

#include <QFile>
#include <QHash>

namespace {

struct TDocumentRead {
    QByteArray Text;
    QDomDocument Document;
};

} // namespace

TqmXmlDefinition ReadXmlDefinition(const QString& path)
{
    TqmXmlDefinition read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return read;
    read.Readable = true;
    thread_local QHash<QString, TDocumentRead> known;
    const auto found = known.constFind(path);
    if (found != known.cend() && found->Text == text) {
        read.Document = found->Document;
        read.WellFormed = true;
        return read;
    }
    // A text that fails to parse is not stored, so an earlier good entry stays.
    read.WellFormed = read.Document.setContent(text, &read.Error, &read.Line);
    if (read.WellFormed)
        known.insert(path, TDocumentRead{text, read.Document});
    return read;
}
