local function map(items, f)
  local out = {}
  for i = 1, #items do out[i] = f(items[i]) end
  return out
end
local function filter(items, f)
  local out, n = {}, 0
  for i = 1, #items do
    if f(items[i]) then n = n + 1; out[n] = items[i] end
  end
  return out
end
local function reduce(items, acc, f)
  for i = 1, #items do acc = f(acc, items[i]) end
  return acc
end
local function any(items, f)
  for i = 1, #items do if f(items[i]) then return true end end
  return false
end
local function all(items, f)
  for i = 1, #items do if not f(items[i]) then return false end end
  return true
end
local function build(n)
  local items = {}
  for i = 0, n - 1 do items[#items + 1] = i end
  return items
end
local function chain(items, scale)
  local scaled = map(items, function(x) return x * scale end)
  local odd = filter(scaled, function(x) return x % 2 == 1 end)
  local total = reduce(odd, 0, function(acc, x) return acc + x end)
  local negative = any(scaled, function(x) return x < 0 end)
  local bounded = all(scaled, function(x) return x < scale * 1000000 end)
  if negative or not bounded then return -1 end
  return total + #odd
end
local function shuffled(n)
  local seed = 12345
  return map(build(n), function(_)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed
  end)
end
local items = build(300000)
local total = 0
for round = 0, 2 do total = total + chain(items, round + 3) end
print(total)
local sorted = shuffled(300000)
table.sort(sorted)
print(sorted[1], sorted[150001], sorted[300000])
