#!/usr/bin/env python3
"""Time to first sound of a player started on a folder: the player runs against a private
PulseAudio server (scripts/pulse-server.sh) whose null sink's monitor is recorded from before
the start; the first block louder than silence ends the measure. Prints milliseconds.

  first_sound.py PULSE_ENV TIMEOUT_S -- COMMAND...
The server must run already; PULSE_ENV holds what scripts/pulse-server.sh start printed.
"""
import os
import signal
import subprocess
import sys
import time

BLOCK_FRAMES = 64          # 1.5 ms of 44.1 kHz stereo 16-bit
THRESHOLD = 64             # above any dither: a sample this loud is sound


def main():
    env_file, timeout = sys.argv[1], float(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    env = dict(os.environ)
    with open(env_file) as f:
        for line in f:
            if line.startswith("export "):
                name, value = line[len("export "):].strip().split("=", 1)
                env[name] = value
    monitor = env.get("MV_PULSE_MONITOR", "mvnull.monitor")
    rec = subprocess.Popen(["parec", "--raw", "--format=s16le", "--channels=2", "--rate=44100",
                            "--latency-msec=5", "-d", monitor], stdout=subprocess.PIPE, env=env)
    time.sleep(0.3)  # the recorder is connected and streaming silence
    player = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    start = time.monotonic()
    heard = None
    block = BLOCK_FRAMES * 4
    # Silence recorded before the start comes first (and counts for nothing).
    while time.monotonic() - start < timeout:
        data = rec.stdout.read(block)
        if not data:
            break
        samples = memoryview(data).cast("h") if len(data) % 2 == 0 else []
        if any(abs(s) > THRESHOLD for s in samples):
            heard = time.monotonic() - start
            break
    try:
        os.killpg(player.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        player.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(player.pid, signal.SIGKILL)
        player.wait()
    rec.kill()
    rec.wait()
    print(f"{heard * 1000:.0f}" if heard is not None else "none")


if __name__ == "__main__":
    main()
