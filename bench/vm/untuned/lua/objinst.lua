-- objinst, from the benchmarks game's earlier programs: a toggle and a
-- toggle that flips every third call, each made NUM times, after a few of
-- their activations are printed.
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

local function word(b) return b and "true" or "false" end

local NUM = 1000000
local toggle = Toggle.new(true)
local first = {}
for i = 1, 5 do first[i] = word(toggle:activate():value()) end
for _ = 1, NUM do toggle = Toggle.new(true) end
local ntoggle = NthToggle.new(true, 3)
local second = {}
for i = 1, 8 do second[i] = word(ntoggle:activate():value()) end
for _ = 1, NUM do ntoggle = NthToggle.new(true, 3) end
print("objinst", table.concat(first, " "), "|", table.concat(second, " "), word(toggle:value()), word(ntoggle:value()))
