local function make_counter()
  local n = 0
  return function(step)
    n = n + step
    return n
  end
end
local function run(count)
  local next_value = make_counter()
  local last, i = 0, 0
  while i < count do
    last = next_value(2)
    i = i + 1
  end
  return last
end
print(run(1000000))
