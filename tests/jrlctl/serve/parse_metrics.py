# Reads a Prometheus text exposition on standard input with the Prometheus client library's own
# parser and prints its families as JSON: [{"name", "type", "samples": [[name, labels, value]]}].
# A text the parser refuses ends with status 1 and its complaint on standard error.
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

try:
    families = [
        {
            "name": f.name,
            "type": f.type,
            "samples": [[s.name, s.labels, s.value] for s in f.samples],
        }
        for f in text_string_to_metric_families(sys.stdin.read())
    ]
except Exception as e:  # the parser's complaint, whatever its kind
    print(e, file=sys.stderr)
    sys.exit(1)
json.dump(families, sys.stdout)
