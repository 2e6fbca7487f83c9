"""A Tavik's WebSocket end played by Debian's python3-websockets: the same answers as
ws_server.js, printed lines included."""
import asyncio
import sys

import websockets


async def handler(ws, path):
    print("path " + path, flush=True)
    try:
        async for message in ws:
            if message == "fragments":
                async def pieces():
                    yield "part1-"
                    yield "part2-"
                    await ws.ping(b"between")
                    yield "part3"
                await ws.send(pieces())
            elif message == "big":
                await ws.send("y" * 70000)
            elif message == "close":
                await ws.close(4009, "controller slot held by 10.0.0.9")
            elif len(message) > 200:
                await ws.send("len:%d:%s" % (len(message), "text" if isinstance(message, str) else "binary"))
            else:
                await ws.send("got:" + message)
    except websockets.ConnectionClosed:
        pass
    print("client closed %s %s" % (ws.close_code, ws.close_reason), flush=True)


async def main():
    async with websockets.serve(handler, "127.0.0.1", int(sys.argv[1]), compression=None):
        print("listening", flush=True)
        await asyncio.Future()


asyncio.run(main())
