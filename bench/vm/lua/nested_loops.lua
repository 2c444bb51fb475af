local function grid(n)
  local total = 0
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      total = total + (i * j) % 11
    end
  end
  return total
end
print(grid(2000))
