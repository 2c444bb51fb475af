-- SciMark Monte Carlo, from the pyperformance suite (MIT licence): pi
-- estimated from points of the suite's own lagged-Fibonacci generator that
-- fall inside the unit quarter circle.

-- The shortest text that reads back as the same float, as Python prints it.
local function repr(x)
    for digits = 15, 17 do
        local s = string.format('%.' .. digits .. 'g', x)
        if tonumber(s) == x then
            if not s:find('[%.eEn]') then s = s .. '.0' end
            return s
        end
    end
end

-- The suite's lagged-Fibonacci generator. The lags are floats, as the
-- original divides with `/` while seeding them.
local Random = {}
Random.__index = Random
local M1 = (1 << 30) + ((1 << 30) - 1)
local M2 = 1 << 16
local DM1 = 1.0 / M1

function Random.new(seed)
    local self = setmetatable({}, Random)
    local jseed = math.min(math.abs(seed), M1)
    if jseed % 2 == 0 then jseed = jseed - 1 end
    local k0 = 9069 % M2
    local k1 = 9069 / M2
    local j0 = jseed % M2
    local j1 = jseed / M2
    local m = {}
    for iloop = 1, 17 do
        jseed = j0 * k0
        j1 = (jseed / M2 + j0 * k1 + j1 * k0) % (M2 / 2)
        j0 = jseed % M2
        m[iloop] = j0 + M2 * j1
    end
    self.m = m
    self.i = 4
    self.j = 16
    return self
end

function Random:next_double()
    local I, J, m = self.i, self.j, self.m
    local k = m[I + 1] - m[J + 1]
    if k < 0 then k = k + M1 end
    m[J + 1] = k
    if I == 0 then I = 16 else I = I - 1 end
    self.i = I
    if J == 0 then J = 16 else J = J - 1 end
    self.j = J
    return DM1 * k
end

local function monte_carlo(num_samples)
    local rnd = Random.new(113)
    local under_curve = 0
    for _ = 1, num_samples do
        local x = rnd:next_double()
        local y = rnd:next_double()
        if x * x + y * y <= 1.0 then under_curve = under_curve + 1 end
    end
    return under_curve / num_samples * 4.0
end

local ROUNDS = 5
local result
for _ = 1, ROUNDS do
    result = monte_carlo(100 * 1000)
end
if result ~= 3.14852 then error('scimark_monte_carlo: wrong result ' .. repr(result)) end
print('scimark_monte_carlo', repr(result))
