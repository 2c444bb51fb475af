-- SciMark FFT, from the pyperformance suite (MIT licence): forward and
-- inverse complex FFTs of 1024 points from the suite's generator, the real
-- and imaginary parts interleaved in one array.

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

function Random:random_vector(n)
    local out = {}
    for i = 1, n do out[i] = self:next_double() end
    return out
end

local function copy_vector(vec)
    local out = {}
    for i = 1, #vec do out[i] = vec[i] end
    return out
end

local function int_log2(n)
    local k, log = 1, 0
    while k < n do
        k = k * 2
        log = log + 1
    end
    if n ~= 1 << log then error('FFT: Data length is not a power of 2: ' .. n) end
    return log
end

-- The data array is indexed from 0 as in the original, hence the + 1s.
local function fft_bitreverse(big_n, data)
    local n = big_n // 2
    local nm1 = n - 1
    local j = 0
    for i = 0, nm1 - 1 do
        local ii = i << 1
        local jj = j << 1
        local k = n >> 1
        if i < j then
            local tmp_real = data[ii + 1]
            local tmp_imag = data[ii + 2]
            data[ii + 1] = data[jj + 1]
            data[ii + 2] = data[jj + 2]
            data[jj + 1] = tmp_real
            data[jj + 2] = tmp_imag
        end
        while k <= j do
            j = j - k
            k = k >> 1
        end
        j = j + k
    end
end

local function fft_transform_internal(big_n, data, direction)
    local n = big_n // 2
    local dual = 1
    if n == 1 then return end
    local logn = int_log2(n)
    if big_n == 0 then return end
    fft_bitreverse(big_n, data)

    local bit = 0
    while bit < logn do
        local w_real = 1.0
        local w_imag = 0.0
        local theta = 2.0 * direction * math.pi / (2.0 * dual)
        local s = math.sin(theta)
        local t = math.sin(theta / 2.0)
        local s2 = 2.0 * t * t
        for b = 0, n - 1, 2 * dual do
            local i = 2 * b
            local j = 2 * (b + dual)
            local wd_real = data[j + 1]
            local wd_imag = data[j + 2]
            data[j + 1] = data[i + 1] - wd_real
            data[j + 2] = data[i + 2] - wd_imag
            data[i + 1] = data[i + 1] + wd_real
            data[i + 2] = data[i + 2] + wd_imag
        end
        for a = 1, dual - 1 do
            local tmp_real = w_real - s * w_imag - s2 * w_real
            local tmp_imag = w_imag + s * w_real - s2 * w_imag
            w_real = tmp_real
            w_imag = tmp_imag
            for b = 0, n - 1, 2 * dual do
                local i = 2 * (b + a)
                local j = 2 * (b + a + dual)
                local z1_real = data[j + 1]
                local z1_imag = data[j + 2]
                local wd_real = w_real * z1_real - w_imag * z1_imag
                local wd_imag = w_real * z1_imag + w_imag * z1_real
                data[j + 1] = data[i + 1] - wd_real
                data[j + 2] = data[i + 2] - wd_imag
                data[i + 1] = data[i + 1] + wd_real
                data[i + 2] = data[i + 2] + wd_imag
            end
        end
        bit = bit + 1
        dual = dual * 2
    end
end

local function fft_transform(big_n, data) fft_transform_internal(big_n, data, -1) end

local function fft_inverse(big_n, data)
    local n = big_n / 2
    fft_transform_internal(big_n, data, 1)
    local norm = 1 / n
    for i = 1, big_n do data[i] = data[i] * norm end
end

local function bench_fft(loops, n, cycles)
    local two_n = 2 * n
    local init_vec = Random.new(7):random_vector(two_n)
    local x
    for _ = 1, loops do
        x = copy_vector(init_vec)
        for _ = 1, cycles do
            fft_transform(two_n, x)
            fft_inverse(two_n, x)
        end
    end
    return x
end

local x = bench_fft(2, 1024, 50)
local total = 0.0
for i = 1, #x do total = total + x[i] end
if total ~= 1014.18470475226 then error('scimark_fft: wrong result ' .. repr(total)) end
print('scimark_fft', repr(total))
