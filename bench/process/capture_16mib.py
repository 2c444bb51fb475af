import subprocess
total = 0
for _ in range(10):
    r = subprocess.run(["head", "-c", "16777216", "/dev/zero"], capture_output=True, text=True)
    total += len(r.stdout)
print(total)
