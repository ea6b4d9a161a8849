#!/usr/bin/python3
# The five default queries polled the way a technician would script them with
# pyserial: the yardstick that bench/compare.sh holds the console against.
#   bench/pyserial_poll.py DEVICE [ADDRESS]     (runs until SIGINT or SIGTERM)
import signal
import sys
import time

import serial

QUERIES = b"413HI"  # laps, clock, stopwatch times, inputs, temperature


def frame(address, text):
    body = address + text + b"\r"
    return b"\x01" + body + bytes([sum(body) % 256])


def exchange(port, address, command):
    time.sleep(0.002)
    port.reset_input_buffer()
    port.write(frame(address, command))
    while True:  # skip up to the start byte
        b = port.read(1)
        if not b:
            return "no answer"
        if b == b"\x03":
            break
    rest = port.read_until(b"\r")  # address, text and CR
    if not rest.endswith(b"\r"):
        return "no CR"
    checksum = port.read(1)
    if not checksum:
        return "no checksum"
    if rest[:1] != address:
        return "wrong address"
    return None if checksum[0] == sum(rest) % 256 else "bad checksum"


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    address = (sys.argv[2] if len(sys.argv) > 2 else "0").encode()
    port = serial.Serial(sys.argv[1], 9600, timeout=0.402)
    failures = 0
    try:
        while True:
            for q in QUERIES:
                if exchange(port, address, bytes([q])):
                    failures += 1
            time.sleep(0.1)
    except (KeyboardInterrupt, SystemExit):
        print(f"failed exchanges: {failures}", flush=True)


main()
