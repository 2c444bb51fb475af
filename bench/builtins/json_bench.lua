-- JSON encode/decode of a ~1 MB document with a small pure-Lua JSON
-- encoder and decoder (Lua has none built in); the same document as
-- json_bench.zorv, keys sorted like zorv's writer.
local mode, repeats = arg[1], tonumber(arg[2])

local null = setmetatable({}, { __tostring = function() return "null" end })

local function make_doc(n)
  local records = {}
  for i = 0, n - 1 do
    local s = tostring(i)
    records["r" .. s] = {
      id = i,
      name = "user" .. s,
      email = "user" .. s .. "@example.com",
      active = i % 2 == 0,
      score = i * 1.5,
      tags = { "alpha", "beta", 'gamma "quoted"' },
      address = { city = "City " .. tostring(i % 100), zip = tostring(10000 + i), geo = { i * 0.25, 0.0 - i * 0.5 } },
      note = null,
    }
  end
  return { records = records, count = n }
end

local escapes = { ['"'] = '\\"', ["\\"] = "\\\\", ["\b"] = "\\b", ["\f"] = "\\f", ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t" }
local function escape_char(c) return escapes[c] or string.format("\\u%04x", c:byte()) end

local encode_value
local function encode_string(s, out) out[#out + 1] = '"' .. s:gsub('[%c"\\]', escape_char) .. '"' end

encode_value = function(v, out)
  local t = type(v)
  if v == null then
    out[#out + 1] = "null"
  elseif t == "boolean" then
    out[#out + 1] = v and "true" or "false"
  elseif t == "number" then
    if math.type(v) == "integer" then
      out[#out + 1] = tostring(v)
    else
      local text = string.format("%.17g", v)
      if not text:find("[.eni]") then text = text .. ".0" end
      out[#out + 1] = text
    end
  elseif t == "string" then
    encode_string(v, out)
  elseif #v > 0 then
    out[#out + 1] = "["
    for i = 1, #v do
      if i > 1 then out[#out + 1] = "," end
      encode_value(v[i], out)
    end
    out[#out + 1] = "]"
  else
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys)
    out[#out + 1] = "{"
    for i, k in ipairs(keys) do
      if i > 1 then out[#out + 1] = "," end
      encode_string(k, out)
      out[#out + 1] = ":"
      encode_value(v[k], out)
    end
    out[#out + 1] = "}"
  end
end

local function encode(v)
  local out = {}
  encode_value(v, out)
  return table.concat(out)
end

local decode_at
local function skip(s, i) return s:find("[^ \t\r\n]", i) or #s + 1 end

local function decode_string(s, i)
  local parts, j = {}, i + 1
  while true do
    local stop = s:find('["\\]', j)
    parts[#parts + 1] = s:sub(j, stop - 1)
    if s:sub(stop, stop) == '"' then return table.concat(parts), stop + 1 end
    local c = s:sub(stop + 1, stop + 1)
    if c == "u" then
      parts[#parts + 1] = utf8.char(tonumber(s:sub(stop + 2, stop + 5), 16))
      j = stop + 6
    else
      parts[#parts + 1] = ({ b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" })[c] or c
      j = stop + 2
    end
  end
end

decode_at = function(s, i)
  i = skip(s, i)
  local c = s:sub(i, i)
  if c == "{" then
    local obj = {}
    i = skip(s, i + 1)
    if s:sub(i, i) == "}" then return obj, i + 1 end
    while true do
      local key
      key, i = decode_string(s, skip(s, i))
      i = skip(s, i) + 1
      obj[key], i = decode_at(s, i)
      i = skip(s, i)
      local d = s:sub(i, i)
      i = i + 1
      if d == "}" then return obj, i end
    end
  elseif c == "[" then
    local arr = {}
    i = skip(s, i + 1)
    if s:sub(i, i) == "]" then return arr, i + 1 end
    while true do
      arr[#arr + 1], i = decode_at(s, i)
      i = skip(s, i)
      local d = s:sub(i, i)
      i = i + 1
      if d == "]" then return arr, i end
    end
  elseif c == '"' then
    return decode_string(s, i)
  elseif c == "t" then
    return true, i + 4
  elseif c == "f" then
    return false, i + 5
  elseif c == "n" then
    return null, i + 4
  else
    local num = s:match("^-?%d+%.?%d*[eE]?[-+]?%d*", i)
    return math.tointeger(tonumber(num)) or tonumber(num), i + #num
  end
end

local function decode(s) return (decode_at(s, 1)) end

local doc = make_doc(4800)
local text = encode(doc)
if mode == "encode" then
  for _ = 1, repeats do text = encode(doc) end
end
if mode == "decode" then
  for _ = 1, repeats do local back = decode(text) end
end
print(#text)
