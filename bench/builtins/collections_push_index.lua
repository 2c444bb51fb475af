local items = {}
for i = 0, 19999 do items[#items + 1] = i end
local total = 0
for _ = 1, 50 do
  for i = 0, 19999 do total = total + items[i + 1] end
end
print(#items, total)
