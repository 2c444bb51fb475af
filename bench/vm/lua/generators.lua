local function numbers(n)
  return coroutine.wrap(function()
    local i = 0
    while i < n do
      coroutine.yield(i)
      i = i + 1
    end
  end)
end
local function squares(source)
  return coroutine.wrap(function()
    for x in source do coroutine.yield(x * x % 1000) end
  end)
end
local function every_third(source)
  return coroutine.wrap(function()
    local k = 0
    for x in source do
      if k % 3 == 0 then coroutine.yield(x) end
      k = k + 1
    end
  end)
end
local function run(n)
  local total = 0
  for v in every_third(squares(numbers(n))) do total = total + v end
  return total
end
print(run(1000000))
