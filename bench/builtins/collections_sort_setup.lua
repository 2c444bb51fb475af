local n = 1000000
local xs = {}
for i = 0, n - 1 do xs[i + 1] = (i * 2654435761) % 4294967296 end
print(#xs)
