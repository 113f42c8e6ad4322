#!/usr/bin/python3
"""The end-to-end tests' default browser and file opener: records each address it is asked to open."""

import json
import sys
import time

with open(sys.argv[1], "a", encoding="utf-8") as log:
    for address in sys.argv[2:]:
        log.write(json.dumps({"url": address, "time": time.monotonic()}) + "\n")
