import subprocess
i = 0
while i < 200:
    subprocess.run("true", shell=True, capture_output=True, check=True)
    i += 1
print(i)
