"""Where the bed finds the pieces it drives: the e2e suite's ctypes view and screen-path test
(tests/e2e), the test receiver (tools/test_receiver) and the screen-path benchmark
(bench/projection), all imported as they are."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "e2e"), ("tools", "test_receiver"), ("bench", "projection")):
    path = os.path.join(ROOT, *sub)
    if path not in sys.path:
        sys.path.insert(0, path)
