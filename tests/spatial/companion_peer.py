#!/usr/bin/env python3
"""An independent companion peer for the spatial tests, built on the websockets package.

  companion_peer.py websocket <port>
      connects to ws://127.0.0.1:<port>/, prints the beacon, sends one mouse message,
      pings, and prints the first text message whose type is "hello.peer".
  companion_peer.py discover <udp port> [<seconds>]
      probes the discovery port on 127.0.0.1, then connects to the port it names and
      prints the first "audio.frame" it receives; with seconds, also waits for the
      server to end the connection and prints "closed".
  companion_peer.py window-video <port> <folder> [<x> <y>]
      connects to ws://127.0.0.1:<port>/, waits for a "window.metadata" naming the main
      window and prints it, saves that window's next video frame as <folder>/main.jpg and
      prints its JPEG size; with x and y, clicks there in the main window and saves a
      frame from two seconds later as <folder>/after.jpg.
  companion_peer.py mcp-call <http port> <tool>
      calls one tool of Kavro's MCP server on 127.0.0.1 and prints its answer.
  companion_peer.py mcp-off <http port>
      asks Kavro's MCP server on 127.0.0.1 to switch the companion stream off and
      prints its answer.
"""
import asyncio
import json
import socket
import sys
import urllib.request

import websockets


async def websocket_peer(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/", open_timeout=30, ping_interval=None) as ws:
        beacon = await asyncio.wait_for(ws.recv(), 30)
        print("beacon", beacon.hex(), flush=True)
        await ws.send(json.dumps({"type": "input.mouse", "data": {"windowId": "1", "action": "down", "x": 3, "y": 4, "button": 0}}))
        pong = await ws.ping(b"are you there")
        await asyncio.wait_for(pong, 30)
        print("pong ok", flush=True)
        while True:
            message = await asyncio.wait_for(ws.recv(), 30)
            if isinstance(message, str) and json.loads(message).get("type") == "hello.peer":
                print("text", message, flush=True)
                return 0


def discover(udp_port):
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.settimeout(1.0)
    for _ in range(30):
        probe.sendto(b"KAVRO_DAW_DISCOVER\n", ("127.0.0.1", udp_port))
        try:
            reply, _ = probe.recvfrom(256)
        except socket.timeout:
            continue
        text = reply.decode()
        print("reply", text, flush=True)
        return int(text.split(":", 1)[1])
    raise SystemExit("no discovery reply")


async def discovering_peer(udp_port, wait_for_close):
    port = discover(udp_port)
    async with websockets.connect(f"ws://127.0.0.1:{port}/", open_timeout=30, ping_interval=None) as ws:
        while True:
            message = await asyncio.wait_for(ws.recv(), 30)
            if isinstance(message, str) and json.loads(message).get("type") == "audio.frame":
                print("frame", message, flush=True)
                break
        if wait_for_close:
            try:
                while True:
                    await asyncio.wait_for(ws.recv(), wait_for_close)
            except websockets.ConnectionClosed:
                print("closed", flush=True)
    return 0


def jpeg_size(data):
    """Width and height from the JPEG's start-of-frame marker."""
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + int.from_bytes(data[i + 2:i + 4], "big")
    return 0, 0


async def next_frame_of(ws, stream_index, deadline_s=30, key_only=False):
    """The next frame of the stream: its bytes, whether it is a key frame, and its codec (0 MJPEG, 1 H.264)."""
    loop = asyncio.get_running_loop()
    end = loop.time() + deadline_s
    while loop.time() < end:
        message = await asyncio.wait_for(ws.recv(), deadline_s)
        if isinstance(message, bytes) and len(message) > 16:
            index = int.from_bytes(message[0:2], "little")
            size = int.from_bytes(message[10:14], "little")
            key = message[14] != 0
            if index == stream_index and size == len(message) - 16 and (key or not key_only):
                return message[16:], key, message[15]
    raise SystemExit("no video frame")


async def window_video(port, folder, click):
    """Saves the main window's first picture (main.jpg, or main.h264: one key frame) and,
    after a click, the stream's last picture (after.jpg, or after.h264: every frame from that
    key frame on, so that the last one decodes)."""
    async with websockets.connect(f"ws://127.0.0.1:{port}/", open_timeout=30, ping_interval=None, max_size=None) as ws:
        main = None
        while main is None:
            message = await asyncio.wait_for(ws.recv(), 60)
            if isinstance(message, str) and json.loads(message).get("type") == "window.metadata":
                for window in json.loads(message)["data"]:
                    if window.get("positionHint") == "main" and window.get("streamIndex", 0) > 0:
                        main = window
        print("window", json.dumps(main), flush=True)
        data, _, codec = await next_frame_of(ws, main["streamIndex"], key_only=True)
        stream = [data]
        if codec == 0:
            with open(f"{folder}/main.jpg", "wb") as out:
                out.write(data)
            width, height = jpeg_size(data)
            print(f"jpeg {width}x{height}", flush=True)
        else:
            with open(f"{folder}/main.h264", "wb") as out:
                out.write(data)
            print("h264 key frame", flush=True)
        if click:
            for action in ("down", "up"):
                await ws.send(json.dumps({"type": "input.mouse", "data": {"windowId": main["windowId"], "action": action,
                                                                          "x": click[0], "y": click[1], "button": 0}}))
            print("clicked", flush=True)
            loop = asyncio.get_running_loop()
            end = loop.time() + 2
            while loop.time() < end:
                data, _, codec = await next_frame_of(ws, main["streamIndex"])
                stream.append(data)
            if codec == 0:
                with open(f"{folder}/after.jpg", "wb") as out:
                    out.write(data)
            else:
                with open(f"{folder}/after.h264", "wb") as out:
                    out.write(b"".join(stream))
            print("after saved", flush=True)
    return 0


def mcp_post(http_port):
    url = f"http://127.0.0.1:{http_port}/mcp"

    def post(body, session=None):
        headers = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream"}
        if session:
            headers["Mcp-Session-Id"] = session
        request = urllib.request.Request(url, data=json.dumps(body).encode(), headers=headers, method="POST")
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.headers.get("Mcp-Session-Id"), response.read().decode()

    session, _ = post({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                       "params": {"protocolVersion": "2024-11-05", "capabilities": {}, "clientInfo": {"name": "peer", "version": "1"}}})
    post({"jsonrpc": "2.0", "method": "notifications/initialized"}, session)
    return lambda body: post(body, session)[1]


def call_tool(http_port, tool, arguments):
    post = mcp_post(http_port)
    answer = post({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": tool, "arguments": arguments}})
    print("answer", answer, flush=True)
    return 0


def switch_off(http_port):
    return call_tool(http_port, "daw/setSpatialEnabled", {"enabled": False})


def main():
    if sys.argv[1] == "mcp-off":
        return switch_off(int(sys.argv[2]))
    if sys.argv[1] == "mcp-call":
        return call_tool(int(sys.argv[2]), sys.argv[3], {})
    if sys.argv[1] == "window-video":
        click = (float(sys.argv[4]), float(sys.argv[5])) if len(sys.argv) > 5 else None
        return asyncio.run(window_video(int(sys.argv[2]), sys.argv[3], click))
    if sys.argv[1] == "websocket":
        return asyncio.run(websocket_peer(int(sys.argv[2])))
    wait = float(sys.argv[3]) if len(sys.argv) > 3 else 0
    return asyncio.run(discovering_peer(int(sys.argv[2]), wait))


if __name__ == "__main__":
    sys.exit(main())
