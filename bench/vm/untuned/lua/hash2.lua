-- hash2, from the benchmarks game's earlier programs: one dictionary of
-- 10,000 keys added into a second one N times, key by key.
local N = 300
local hash1 = {}
for i = 0, 9999 do
  hash1["foo_" .. i] = i
end
local hash2 = {}
for _ = 1, N do
  for k, v in pairs(hash1) do
    hash2[k] = (hash2[k] or 0) + v
  end
end
print("hash2", hash1["foo_1"], hash1["foo_9999"], hash2["foo_1"], hash2["foo_9999"])
