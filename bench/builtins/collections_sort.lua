local n = 1000000
local xs = {}
for i = 0, n - 1 do xs[i + 1] = (i * 2654435761) % 4294967296 end
local check = 0
for _ = 1, 3 do
  -- table.sort works in place; the copy matches a sort that returns a new list.
  local s = table.move(xs, 1, n, 1, {})
  table.sort(s)
  check = check + s[1] + s[n]
end
print(check)
