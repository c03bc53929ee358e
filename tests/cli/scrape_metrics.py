#!/usr/bin/env python3
"""Scrapes velt-cli's /metrics once and parses it with Prometheus' own parser
(python3-prometheus-client). Prints one JSON object: each family's type and samples, or exits 1
with the parser's complaint.
    scrape_metrics.py URL
"""
import json
import sys
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

with urllib.request.urlopen(sys.argv[1], timeout=10) as reply:
    content_type = reply.headers.get("Content-Type", "")
    text = reply.read().decode("utf-8")

families = {}
try:
    for family in text_string_to_metric_families(text):
        families[family.name] = {
            "type": family.type,
            "help": family.documentation,
            "samples": [[s.name, s.labels, s.value] for s in family.samples],
        }
except Exception as error:  # the parser's own words on what it could not read
    print("unparsable metrics: %s\n%s" % (error, text), file=sys.stderr)
    sys.exit(1)
print(json.dumps({"contentType": content_type, "families": families}))
