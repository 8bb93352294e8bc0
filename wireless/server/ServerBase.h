#pragma once
// The frame of the wireless protocol: one JSON text in UTF-8 ended by the byte
// 0x04, the request envelope and its four kinds, and the JSON conventions
// every service of the server follows.
#include "qmWireText.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// A request larger than kMaxRequestSize gets "ERROR" and its connection is
// closed, however its bytes arrive.

enum TJsonRequstType { jrCallService, jrCallDataService, jrListenRegister, jrListenUnRegister };

// The kind a "RequstType" text names, letter case ignored; any other text is a
// service call.
TJsonRequstType StrToJsonRequstType(const QString& text);

// A station's relay of a notification ("SendNofity" of
// "CommonJService.TJService", no user named) in the plain form stations
// write it, read straight from its frame: no escapes in any text, no numbers,
// no key twice, no character beyond U+FFFF. Anything else is read the usual
// way (ParseJsonObject), so what a device sees never depends on which road
// its request took.
struct TRelayRequest {
    QByteArray SessionID; // UTF-8
    // The notification's "PosSiteID" (ASCII; empty when it names none).
    QByteArray PosSiteID;
    // The "DataValue" object as JsonToNotifyText writes it, with the frame
    // end: what every listener gets, byte for byte.
    QByteArray NotifyFrame;
};
// The relay a frame (without its end mark, valid UTF-8) holds in the plain
// form; nothing for any other request, and for any form it cannot be sure of.
std::optional<TRelayRequest> ReadPlainRelay(const QByteArray& frame);

// One request as it arrives, and its reply.
class TJsonData {
public:
    // Appends received bytes; true once the request is complete: parsed, or
    // found unparsable (bad UTF-8 or JSON, no "RequstType", too large).
    // The frame ends at the first end mark; bytes after it are ignored.
    bool Collect(const char* buf, qint64 count);
    bool Collect(const QByteArray& bytes) { return Collect(bytes.constData(), bytes.size()); }
    // Ready for the next request. The buffer keeps its room up to
    // kKeptBufferBytes, what everyday requests need; a larger one, grown for
    // one large request, is given back rather than held for the next.
    void Reset();
    // Gives the request up unread, as one too large (TooLarge), its bytes
    // given back.
    void Refuse();
    static constexpr qsizetype kKeptBufferBytes = 64 * 1024;
    // The request as a JSON object. A plain relay (Relay) is parsed only
    // when this asks for it: its own road never needs the object.
    const QJsonObject& Object();

    bool Parsed = false;
    bool Complete = false;
    bool TooLarge = false;
    // A parsed request that is a plain relay; JO is then filled by Object().
    std::optional<TRelayRequest> Relay;
    QJsonObject JO;
    TJsonRequstType RequstType = jrCallService;
    QByteArray RequestBuffer;
};

// Parses a JSON object. Strict JSON first; failing that, the forms the
// server's own templates once used: keys without quotes and True/False
// written with a capital letter.
bool ParseJsonObject(const QByteArray& utf8, QJsonObject* object);

// Replies are written with JsonToReplyText and notifications with
// JsonToNotifyText (qmWireText.h).

// Reading a key that is absent (or null) gives an empty text, 0 or false; a
// key that holds a list or an object is refused with an error in the
// system's words (TqmException) naming it, whatever the service reads it
// for. Each key has its type: a text is a JSON text (an ID, a key ending in
// "ID", may also be a whole number, read as its digits); a truth value is
// true or false, never a text or a number; a number is a JSON number or
// its digits as a text.
QString JsonStr(const QJsonObject& object, const QString& key);
int JsonInt(const QJsonObject& object, const QString& key);
double JsonDouble(const QJsonObject& object, const QString& key);
bool JsonBool(const QJsonObject& object, const QString& key);

// A number as a device may send it: a JSON number, or a text that is a plain
// decimal (an optional sign, digits, an optional point and digits: "12",
// "-3.50", ".5"). Nothing for any other value: absent, empty, blank, "nan",
// "inf", an exponent or a hexadecimal form in a text, or a value too large
// to hold. JsonDouble would read "nan" and "inf" as numbers.
std::optional<double> JsonPlainNumber(const QJsonValue& value);

class TqmAppEnv;

// The server's program environment.
class ServerBase {
public:
    // Makes the process give large blocks (the buffer of a large request or
    // reply) back to the system when they are freed. The allocator's own
    // rule keeps blocks of up to 32 MiB in the heap of the thread that freed
    // one, for reuse: the network threads, each with its own heap, kept what
    // every burst of large requests took, and the server grew with each
    // burst (from 270 MB to 480 MB over six bursts of 300 MB). The program
    // calls it first thing.
    static void GiveLargeBlocksBack();
    // Makes env ready for serving, before every start of the server: reads
    // App.ini again (address, port and book may have changed), makes the
    // server's own book ([WirelessDb]) the default one, and fills in this
    // machine's POS site and the book's identity as a station has them, so
    // device orders print with the printers of the cashier station on this
    // machine. False, with the reason in *error, when App.ini cannot be read
    // or the book cannot be opened.
    static bool InitWirelessServerEnv(TqmAppEnv& env, QString* error = nullptr);
};
