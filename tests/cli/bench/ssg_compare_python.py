# The Python side of ssg_compare_python: fixed figures, the same checksum
# written another way, one metric on standard error.
import os
import sys

if os.environ.get("ZORV_BENCH_SSG_TMP_DIR") != "state":
    sys.exit("tmp dir not passed on")
print("PYTHON_SSG_FILES=3")
print("PYTHON_SSG_BUILD_MS=260")
print("PYTHON_SSG_FILES_PER_SEC=12.5", file=sys.stderr)
print("PYTHON_SSG_CHECKSUM=+0042")
if os.environ.get("ZORV_BENCH_SSG_PROFILE_ASYNC") == "1":
    print("PYTHON_SSG_READ_MS=100")
    print("PYTHON_SSG_RENDER_WRITE_MS=100")
