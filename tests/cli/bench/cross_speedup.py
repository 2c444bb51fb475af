# The Python side of cross_speedup: blanks and a carriage return around a
# figure, the serial time on standard error, the checksum as +042.
import sys

sys.stdout.write("  PYTHON_PROCESS_POOL_MS =  20 \r\n")
print("PYTHON_PROCESS_POOL_CHECKSUM=+042")
print("PYTHON_PROCESS_POOL_MS=99")
print("PYTHON_SERIAL_MS=40", file=sys.stderr)
