# The same atomic write: temporary file beside the target, fsync, rename.
import os
import uuid

with open("input.txt", encoding="utf-8") as f:
    content = f.read().encode("utf-8")
done = 0
for _ in range(200):
    tmp = ".output.txt." + str(uuid.uuid4()) + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666)
    try:
        view = memoryview(content)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)
    os.replace(tmp, "output.txt")
    done += 1
print(done)
