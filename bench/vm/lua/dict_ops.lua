local function fill(n)
  local d, i = {}, 0
  while i < n do
    d["k" .. i] = i
    i = i + 1
  end
  return d
end
local function probe(d, n)
  local total, i = 0, 0
  while i < n do
    total = total + d["k" .. (i % 1000)]
    i = i + 1
  end
  return total
end
local d = fill(200000)
local count = 0
for _ in pairs(d) do count = count + 1 end
print(count, probe(d, 1000000))
