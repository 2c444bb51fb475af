local function build(n)
  local parts, i = {}, 0
  while i < n do
    parts[#parts + 1] = "item " .. i .. ", "
    i = i + 1
  end
  return table.concat(parts, "")
end
local function concat(n)
  local s, i = "", 0
  while i < n do
    s = s .. "x" .. (i % 10)
    i = i + 1
  end
  return s
end
print(#build(500000), #concat(20000))
