-- json_dumps, from the pyperformance suite: its four documents (an empty
-- dictionary 2,000 times, a flat one 1,000 times, a nested one 1,000 times and
-- a list of 1,000 nested ones once) encoded LOOPS times as the standard
-- library of its Python twin encodes without its C accelerator: generators
-- (coroutines here) yielding the pieces, joined once. Each runtime escapes a
-- text with its own library (here gsub). A dictionary keeps its keys in
-- order beside its values; null is a sentinel.
local NULL = {}
local ESCAPES = {["\\"] = "\\\\", ['"'] = '\\"', ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t",
  ["\b"] = "\\b", ["\f"] = "\\f"}

local function encode_string(s)
  return '"' .. s:gsub('[%c"\\]', function(c)
    return ESCAPES[c] or string.format("\\u%04x", c:byte())
  end) .. '"'
end

local function dict(...)
  local args = {...}
  local d = {keys = {}, values = {}}
  for i = 1, #args, 2 do
    d.keys[#d.keys + 1] = args[i]
    d.values[args[i]] = args[i + 1]
  end
  return d
end

local function list(items) return {items = items} end

-- A scalar's text, or nil for a list or a dictionary.
local function scalar(value)
  local t = type(value)
  if t == "string" then return encode_string(value) end
  if value == NULL then return "null" end
  if value == true then return "true" end
  if value == false then return "false" end
  if t == "number" then return tostring(value) end
  return nil
end

local iterencode_dict

local function iterencode_list(lst)
  if #lst.items == 0 then
    coroutine.yield("[]")
    return
  end
  local buf = "["
  local first = true
  for _, value in ipairs(lst.items) do
    if first then first = false else buf = ", " end
    local text = scalar(value)
    if text ~= nil then
      coroutine.yield(buf .. text)
    else
      coroutine.yield(buf)
      for c in coroutine.wrap(function() if value.items then iterencode_list(value) else iterencode_dict(value) end end) do
        coroutine.yield(c)
      end
    end
  end
  coroutine.yield("]")
end

function iterencode_dict(dct)
  if #dct.keys == 0 then
    coroutine.yield("{}")
    return
  end
  coroutine.yield("{")
  local first = true
  for _, key in ipairs(dct.keys) do
    if first then first = false else coroutine.yield(", ") end
    coroutine.yield(encode_string(key))
    coroutine.yield(": ")
    local value = dct.values[key]
    local text = scalar(value)
    if text ~= nil then
      coroutine.yield(text)
    else
      for c in coroutine.wrap(function() if value.items then iterencode_list(value) else iterencode_dict(value) end end) do
        coroutine.yield(c)
      end
    end
  end
  coroutine.yield("}")
end

local function iterencode(o)
  return coroutine.wrap(function()
    if type(o) == "table" and o.items then
      iterencode_list(o)
    elseif type(o) == "table" and o.keys then
      iterencode_dict(o)
    else
      coroutine.yield(scalar(o))
    end
  end)
end

local function dumps(o)
  local chunks = {}
  for c in iterencode(o) do chunks[#chunks + 1] = c end
  return table.concat(chunks)
end

local SIMPLE_DATA = dict("key1", 0, "key2", true, "key3", "value", "key4", "foo", "key5", "string")
local NESTED_DATA = dict("key1", 0, "key2", SIMPLE_DATA, "key3", "value", "key4", SIMPLE_DATA,
  "key5", SIMPLE_DATA, "key", "ąćż")
local huge = {}
for i = 1, 1000 do huge[i] = NESTED_DATA end
local CASES = {{dict(), 2000}, {SIMPLE_DATA, 1000}, {NESTED_DATA, 1000}, {list(huge), 1}}

local LOOPS = 12
local total = 0
for _ = 1, LOOPS do
  for _, c in ipairs(CASES) do
    for _ = 1, c[2] do total = total + #dumps(c[1]) end
  end
end
print("json_dumps", total, dumps(SIMPLE_DATA), dumps(list({'a"b\\c\nd', NULL, false, -7, list({})})))
