s = ""
for i in range(40000):
    s = s + "x" + str(i % 10)
print(len(s))
