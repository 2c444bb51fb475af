-- partial_sums, from the benchmarks game's earlier programs: nine series
-- summed term by term to N, each printed as its first nine decimals (the
-- program printed "%0.9f"; the twins print the same digits as an Int).
local sin, cos = math.sin, math.cos
local N = 1000000

local function digits(x) return math.floor(x * 1000000000.0) end

local a1, a2, a3, a4, a5, a6, a7, a8, a9 = 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0
local twothirds = 2.0 / 3.0
local alt = -1.0
for k = 1, N do
  local k2 = (k * k) + 0.0
  local k3 = k2 * k
  local sk, ck = sin(k), cos(k)
  alt = -alt
  a1 = a1 + twothirds ^ (k - 1)
  a2 = a2 + k ^ -0.5
  a3 = a3 + 1.0 / (k * (k + 1.0))
  a4 = a4 + 1.0 / (k3 * sk * sk)
  a5 = a5 + 1.0 / (k3 * ck * ck)
  a6 = a6 + 1.0 / k
  a7 = a7 + 1.0 / k2
  a8 = a8 + alt / k
  a9 = a9 + alt / (2 * k - 1)
end
print("partial_sums", digits(a1), digits(a2), digits(a3), digits(a4), digits(a5), digits(a6),
  digits(a7), digits(a8), digits(a9))
