local n = 200000
local ks = {}
for i = 0, n - 1 do ks[i + 1] = "k" .. i end
local total = 0
for _ = 1, 5 do
  for _, k in ipairs(ks) do total = total + 2 end
end
print(#ks, total)
