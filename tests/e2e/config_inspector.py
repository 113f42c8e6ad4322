"""Script access to a page the tests cannot script otherwise: the local content runs no
script of its own and its policy admits none, so the tests reach it the way a developer
would, through the web view's remote inspector. WebKit opens it when the program is started
with WEBKIT_INSPECTOR_HTTP_SERVER=host:port; the program itself knows nothing of it.

Only the standard library: a minimal WebSocket client and the inspector's JSON protocol,
with the page reached through the Target domain of the WebPage connection.
"""

import base64
import http.client
import json
import os
import re
import struct
import time

import loopback


class _WebSocket:
    def __init__(self, host, port, path, timeout, source_port=None):
        self.sock = loopback.connect(host, port, timeout, source_port)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.decode(errors="replace"))

    def send(self, message):
        data = json.dumps(message).encode()
        header = bytearray([0x81])  # final text frame
        if len(data) < 126:
            header.append(0x80 | len(data))
        elif len(data) < 65536:
            header.append(0x80 | 126)
            header += struct.pack(">H", len(data))
        else:
            header.append(0x80 | 127)
            header += struct.pack(">Q", len(data))
        mask = os.urandom(4)
        self.sock.sendall(bytes(header) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            data += chunk
        return data

    def receive(self):
        message = b""
        while True:
            first, second = self._exactly(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._exactly(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._exactly(8))[0]
            payload = self._exactly(length)
            opcode = first & 0x0F
            if opcode == 8:
                raise ConnectionError("the inspector closed the connection")
            if opcode in (0, 1, 2):
                message += payload
                if first & 0x80:
                    return json.loads(message)

    def close(self):
        self.sock.close()


class PageInspector:
    """Evaluates script in the main world of the page the window shows."""

    def __init__(self, port, host="127.0.0.1", timeout=15, source_port=None):
        status, listing = loopback.fetch(host, port, "/", timeout, source_port)
        listing = listing.decode(errors="replace")
        paths = re.findall(r"/socket/\d+/\d+/WebPage", listing)
        if status != 200 or not paths:
            raise RuntimeError(f"the inspector lists no page (status {status})")
        self.url = re.findall(r'class="targeturl">([^<]*)<', listing)
        self.socket = _WebSocket(host, port, paths[0], timeout, source_port)
        self.target = None
        self.outer = 0
        self.inner = 0

    def close(self):
        self.socket.close()

    def _next(self):
        message = self.socket.receive()
        method = message.get("method")
        if method == "Target.targetCreated":
            self.target = message["params"]["targetInfo"]["targetId"]
        elif method == "Target.targetDestroyed" and message["params"].get("targetId") == self.target:
            self.target = None
        elif method == "Target.dispatchMessageFromTarget":
            return json.loads(message["params"]["message"])
        return None

    def call(self, method, **params):
        while self.target is None:
            self._next()
        self.inner += 1
        self.outer += 1
        ident = self.inner
        self.socket.send({"id": self.outer, "method": "Target.sendMessageToTarget",
                          "params": {"targetId": self.target,
                                     "message": json.dumps({"id": ident, "method": method, "params": params})}})
        while True:
            reply = self._next()
            if reply is not None and reply.get("id") == ident:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, expression):
        """The value of an expression; a promise is awaited. A thrown error raises here."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=False)
        if result.get("wasThrown"):
            raise RuntimeError(f"page error: {result['result'].get('description')}")
        value = result["result"]
        if value.get("type") == "object" and value.get("className") == "Promise":
            result = self.call("Runtime.awaitPromise", promiseObjectId=value["objectId"], returnByValue=True)
            if result.get("wasThrown"):
                raise RuntimeError(f"page error: {result['result'].get('description')}")
            return result["result"].get("value")
        if "objectId" in value:
            result = self.call("Runtime.callFunctionOn", objectId=value["objectId"],
                               functionDeclaration="function () { return this; }", returnByValue=True)
            return result["result"].get("value")
        return value.get("value")


def open_page(port, url_prefix, timeout=20, source_port=None):
    """An inspector on the window's page once it shows an address starting with url_prefix
    and has finished loading. Until then anything goes: nothing listening, a connection the
    kernel made to itself (loopback.py), an answer that is not HTTP."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            inspector = PageInspector(port, source_port=source_port)
        except (OSError, RuntimeError, ValueError, http.client.HTTPException) as error:
            last = error
            time.sleep(0.2)
            continue
        try:
            state = inspector.evaluate("[document.URL, document.readyState]")
            if state and state[0].startswith(url_prefix) and state[1] == "complete":
                return inspector
            last = state
        except (OSError, RuntimeError, ValueError) as error:
            last = error
        inspector.close()
        time.sleep(0.2)
    raise TimeoutError(f"no page at {url_prefix} within {timeout} s (last: {last})")
