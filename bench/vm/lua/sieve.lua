local function sieve(n)
  local flags = {}
  for i = 0, n do flags[i] = true end
  local count, p = 0, 2
  while p <= n do
    if flags[p] then
      count = count + 1
      local m = p * p
      while m <= n do
        flags[m] = false
        m = m + p
      end
    end
    p = p + 1
  end
  return count
end
print(sieve(2000000))
