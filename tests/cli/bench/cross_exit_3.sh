# Stands in for a failing Python script, run by sh.
echo PYTHON_PROCESS_POOL_MS=20
echo "Traceback: boom" >&2
exit 3
