-- methcall, from the benchmarks game's earlier programs: a toggle and a
-- toggle that flips every third call, each activated N times by method call.
local Toggle = {}
Toggle.__index = Toggle
function Toggle.new(start_state) return setmetatable({bool = start_state}, Toggle) end
function Toggle:value() return self.bool end
function Toggle:activate()
  self.bool = not self.bool
  return self
end

local NthToggle = setmetatable({}, {__index = Toggle})
NthToggle.__index = NthToggle
function NthToggle.new(start_state, max_counter)
  local t = Toggle.new(start_state)
  t.count_max = max_counter
  t.counter = 0
  return setmetatable(t, NthToggle)
end
function NthToggle:activate()
  self.counter = self.counter + 1
  if self.counter >= self.count_max then
    self.bool = not self.bool
    self.counter = 0
  end
  return self
end

local NUM = 1000000
local val = true
local toggle = Toggle.new(val)
for _ = 1, NUM do val = toggle:activate():value() end
local first = val and "true" or "false"
val = true
local ntoggle = NthToggle.new(val, 3)
for _ = 1, NUM do val = ntoggle:activate():value() end
print("methcall", first, val and "true" or "false")
