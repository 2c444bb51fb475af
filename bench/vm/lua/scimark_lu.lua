-- SciMark LU, from the pyperformance suite (MIT licence): LU factorisation
-- with partial pivoting of a 100 x 100 random matrix, kept as rows.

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

local function new_matrix(n)
    local a = {}
    for y = 1, n do
        local row = {}
        for x = 1, n do row[x] = 0.0 end
        a[y] = row
    end
    return a
end

local function random_matrix(rnd, a)
    for y = 1, #a do
        local row = a[y]
        for x = 1, #row do row[x] = rnd:next_double() end
    end
    return a
end

local function copy_data_from(dst, src)
    for y = 1, #src do
        local d, s = dst[y], src[y]
        for x = 1, #s do d[x] = s[x] end
    end
end

-- Rows and columns are counted from 0 as in the original, hence the + 1s.
local function lu_factor(a, pivot)
    local m, n = #a, #a[1]
    local min_mn = math.min(m, n)
    for j = 0, min_mn - 1 do
        local jp = j
        local t = math.abs(a[j + 1][j + 1])
        for i = j + 1, m - 1 do
            local ab = math.abs(a[i + 1][j + 1])
            if ab > t then
                jp = i
                t = ab
            end
        end
        pivot[j + 1] = jp

        if a[jp + 1][j + 1] == 0 then error('factorization failed because of zero pivot') end

        if jp ~= j then a[j + 1], a[jp + 1] = a[jp + 1], a[j + 1] end

        if j < m - 1 then
            local recp = 1.0 / a[j + 1][j + 1]
            for k = j + 1, m - 1 do
                a[k + 1][j + 1] = a[k + 1][j + 1] * recp
            end
        end

        if j < min_mn - 1 then
            for ii = j + 1, m - 1 do
                for jj = j + 1, n - 1 do
                    a[ii + 1][jj + 1] = a[ii + 1][jj + 1] - a[ii + 1][j + 1] * a[j + 1][jj + 1]
                end
            end
        end
    end
end

local function bench_lu(cycles, n)
    local rnd = Random.new(7)
    local a = random_matrix(rnd, new_matrix(n))
    local lu = new_matrix(n)
    local pivot = {}
    for i = 1, n do pivot[i] = 0 end
    for _ = 1, cycles do
        copy_data_from(lu, a)
        lu_factor(lu, pivot)
    end
    return lu, pivot
end

local lu, pivot = bench_lu(6, 100)
local total, pivot_sum = 0.0, 0
for y = 1, #lu do
    for x = 1, #lu[y] do total = total + lu[y][x] end
end
for i = 1, #pivot do pivot_sum = pivot_sum + pivot[i] end
if total ~= 633.719855829321 or pivot_sum ~= 7474 then
    error('scimark_lu: wrong result ' .. repr(total) .. ' ' .. pivot_sum)
end
print('scimark_lu', repr(total), pivot_sum)
