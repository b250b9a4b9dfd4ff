#!/usr/bin/env python3
"""Prints N different loopback ports on which nothing listens (free a moment ago), on one line.

    free_ports.py [N]

All are held until every one is chosen, so that they differ.
"""
import socket
import sys

sockets = [socket.socket() for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))
