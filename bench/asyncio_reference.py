#!/usr/bin/env python3
# The reference the ordering server is measured against: a plain asyncio
# server speaking the same frames (UTF-8 JSON ended by 0x04). It registers
# listeners, relays "SendNofity" to them for a caller holding a listener
# session, answers and closes. It prints its port, then serves until killed.
import asyncio, json, sys, uuid

END = b"\x04"
listeners = {}  # session -> writer


async def handle(reader, writer):
    try:
        frame = (await reader.readuntil(END))[:-1]
        request = json.loads(frame.decode("utf-8"))
    except Exception:
        writer.write(b"ERROR" + END)
        writer.close()
        return
    kind = str(request.get("RequstType", "")).lower()
    if kind == "listenregister":
        session = "{%s}" % str(uuid.uuid4()).upper()
        listeners[session] = writer
        writer.write(json.dumps({"Success": True, "ErrMessage": "", "SessionID": session},
                                separators=(",", ":"), ensure_ascii=False).encode() + END)
        await reader.read()  # a listener stays until it closes
        listeners.pop(session, None)
        return
    reply = {"Success": True, "ErrMessage": "", "DataValue": {}}
    if request.get("ServiceName") == "SendNofity":
        if request.get("SessionID") in listeners and isinstance(request.get("DataValue"), dict):
            notice = json.dumps(request["DataValue"], separators=(",", ":")).encode() + END
            for listener in list(listeners.values()):
                listener.write(notice)
        else:
            reply["Success"] = False
    writer.write(json.dumps(reply, separators=(",", ":"), ensure_ascii=False).encode() + END)
    await writer.drain()
    writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0, backlog=256)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
