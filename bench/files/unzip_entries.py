# zipfile extraction of the archive given into the directory given.
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    z.extractall(sys.argv[2])
    print(len([i for i in z.infolist() if not i.is_dir()]))
