#!/usr/bin/env python3
"""A stand-in language server for the Neovim client test: it answers
initialize and shutdown, and for every opened document publishes one
diagnostic whose message tells what the client sent (the language id, the
root, the initialization options, the settings it notified and its answer to
workspace/configuration), so that the test can read it back. The diagnostics
are published again whenever one of these arrives."""
import json
import sys

stdin = sys.stdin.buffer
stdout = sys.stdout.buffer


def read_message():
    length = None
    while True:
        line = stdin.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    return json.loads(stdin.read(length))


def send(message):
    body = json.dumps(message).encode()
    stdout.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    stdout.flush()


def publish(document):
    report = {"languageId": document["languageId"], **state}
    send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
          "params": {"uri": document["uri"], "diagnostics": [{
              "range": {"start": {"line": 0, "character": 0},
                        "end": {"line": 0, "character": 1}},
              "message": json.dumps(report, sort_keys=True)}]}})


state = {"root": None, "options": None, "settings": None, "configuration": None}
opened = []
while True:
    message = read_message()
    if message is None:
        break
    method = message.get("method")
    if method == "initialize":
        params = message["params"]
        state["root"] = params.get("rootUri")
        state["options"] = params.get("initializationOptions")
        send({"jsonrpc": "2.0", "id": message["id"],
              "result": {"capabilities": {"textDocumentSync": 1}}})
    elif method == "initialized":
        send({"jsonrpc": "2.0", "id": "configuration", "method": "workspace/configuration",
              "params": {"items": [{"scopeUri": state["root"], "section": "plotweave"}]}})
    elif method is None and message.get("id") == "configuration":
        state["configuration"] = message.get("result")
        for document in opened:
            publish(document)
    elif method == "workspace/didChangeConfiguration":
        state["settings"] = message["params"].get("settings")
        for document in opened:
            publish(document)
    elif method == "textDocument/didOpen":
        opened.append(message["params"]["textDocument"])
        publish(opened[-1])
    elif method == "shutdown":
        send({"jsonrpc": "2.0", "id": message["id"], "result": None})
    elif method == "exit":
        break
    elif "id" in message and method is not None:
        send({"jsonrpc": "2.0", "id": message["id"], "result": None})
