#pragma once
// JSON as the system's own documents and older peers write it: strict JSON,
// and where that fails, the same text with member names standing without
// quotes ({KeyboardName:"Number"}) and True, False and Null written with a
// capital. Texts in quotes are never touched.
#include <QByteArray>
#include <QJsonDocument>

// The document, strict first; error (when given) tells why neither form
// reads.
QJsonDocument ParseLooseJson(const QByteArray& text, QJsonParseError* error = nullptr);
