# Stands in for the Python script, run by sh: a checksum one off.
echo PYTHON_PROCESS_POOL_MS=20
echo PYTHON_PROCESS_POOL_CHECKSUM=43
