-- lists, from the benchmarks game's earlier programs: a list of 10,000
-- numbers copied, reversed, emptied from one end into another list and back,
-- and compared with the original reversed, NUM times.
local SIZE = 10000

local function reverse(t)
  local i, j = 1, #t
  while i < j do
    t[i], t[j] = t[j], t[i]
    i, j = i + 1, j - 1
  end
end

local function equal(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

local function test_lists()
  local Li1 = {}
  for i = 1, SIZE do Li1[i] = i end
  local Li2 = table.move(Li1, 1, #Li1, 1, {})
  local Li3 = {}
  reverse(Li2)
  while #Li2 > 0 do Li3[#Li3 + 1] = table.remove(Li2) end
  while #Li3 > 0 do Li2[#Li2 + 1] = table.remove(Li3) end
  reverse(Li1)
  if Li1[1] ~= SIZE then return 0 end
  if equal(Li1, Li2) then return #Li1 end
  return 0
end

local NUM = 30
local result = 0
for _ = 1, NUM do result = test_lists() end
print("lists", result)
