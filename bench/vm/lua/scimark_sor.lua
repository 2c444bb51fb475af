-- SciMark SOR, from the pyperformance suite (MIT licence): successive
-- over-relaxation on a 100 x 100 grid kept in one flat array of floats,
-- each access through a bounds-checked index as the suite's Array2D does.
-- The grid's first row is held at 1.0 so the sweeps have a result to check.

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

local Array2D = {}
Array2D.__index = Array2D

function Array2D.new(w, h)
    local data = {}
    for i = 1, w * h do data[i] = 0.0 end
    return setmetatable({width = w, height = h, data = data}, Array2D)
end

function Array2D:idx(x, y)
    if 0 <= x and x < self.width and 0 <= y and y < self.height then
        return y * self.width + x + 1
    end
    error('index out of range')
end

function Array2D:get(x, y) return self.data[self:idx(x, y)] end
function Array2D:set(x, y, v) self.data[self:idx(x, y)] = v end

local function sor_execute(omega, g, cycles)
    for _ = 1, cycles do
        for y = 1, g.height - 2 do
            for x = 1, g.width - 2 do
                g:set(x, y, omega * 0.25 * (g:get(x, y - 1) + g:get(x, y + 1) + g:get(x - 1, y)
                                            + g:get(x + 1, y))
                            + (1.0 - omega) * g:get(x, y))
            end
        end
    end
end

local function bench_sor(loops, n, cycles)
    local g
    for _ = 1, loops do
        g = Array2D.new(n, n)
        for x = 0, n - 1 do g:set(x, 0, 1.0) end
        sor_execute(1.25, g, cycles)
    end
    return g
end

local g = bench_sor(4, 100, 10)
local total = 0.0
for i = 1, #g.data do total = total + g.data[i] end
if total ~= 397.32696351539715 then error('scimark_sor: wrong result ' .. repr(total)) end
print('scimark_sor', repr(total))
