"""What every test peer shares: its command line and the port file."""
import argparse
import os
import signal
import sys


def parse_args(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--port-file", required=True, help="where the bound port is written")
    parser.add_argument("--save-dir", help="where a saving peer keeps what it received")
    return parser.parse_args()


def publish_port(path, port):
    """Writes the port whole, so a reader never sees half a number."""
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write(f"{port}\n")
    os.replace(temporary, path)


def stop_on_term():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
