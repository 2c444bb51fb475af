local n = 200000
local ks = {}
for i = 0, n - 1 do ks[i + 1] = "k" .. i end
local d = {}
for _, k in ipairs(ks) do d[k] = 1 end
local total = 0
for _ = 1, 5 do
  for _, k in ipairs(ks) do total = total + d[k] + (d[k] ~= nil and 1 or 0) end
end
local keys = {}
for k in pairs(d) do keys[#keys + 1] = k end
table.sort(keys)
print(#keys, total, #keys)
