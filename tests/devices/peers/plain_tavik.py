"""A plainer Tavik played by Debian's python3-websockets: answers hello, get_info and
get_telemetry with the fewest fields, and acknowledges anything else with an id."""
import asyncio
import json
import sys

import websockets


async def handler(ws, path):
    print("path " + path, flush=True)
    try:
        async for message in ws:
            m = json.loads(message)
            print("msg %s %s" % (m.get("t"), m.get("id")), flush=True)
            if m.get("t") == "hello":
                await ws.send(json.dumps({"t": "hello_ack", "id": m["id"], "role": m.get("role"), "mac": "aa:bb:cc:00:00:09"}))
            elif m.get("t") == "get_info":
                await ws.send(json.dumps({"t": "ack", "id": m["id"], "result": {"name": "Plain", "outputs": 1}}))
            elif m.get("t") == "get_telemetry":
                await ws.send(json.dumps({"t": "ack", "id": m["id"], "result": {}}))
            elif "id" in m:
                await ws.send(json.dumps({"t": "ack", "id": m["id"], "result": {}}))
    except websockets.ConnectionClosed:
        pass
    print("client closed %s %s" % (ws.close_code, ws.close_reason), flush=True)


async def main():
    async with websockets.serve(handler, "127.0.0.1", int(sys.argv[1]), compression=None):
        print("listening", flush=True)
        await asyncio.Future()


asyncio.run(main())
