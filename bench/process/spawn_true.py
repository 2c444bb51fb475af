import subprocess
i = 0
while i < 200:
    subprocess.run(["true"], capture_output=True)
    i += 1
print(i)
