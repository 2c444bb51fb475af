local function build(n)
  local items, i = {}, 0
  while i < n do
    items[#items + 1] = i * 2
    i = i + 1
  end
  return items
end
local function index_sum(items)
  local total, i, n = 0, 1, #items
  while i <= n do
    total = total + items[i]
    i = i + 1
  end
  return total
end
local function iterate_sum(items)
  local total = 0
  for _, x in ipairs(items) do total = total + x end
  return total
end
local items = build(1000000)
print(index_sum(items), iterate_sum(items))
