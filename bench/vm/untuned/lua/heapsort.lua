-- heapsort, from the benchmarks game's earlier programs: N numbers from a
-- linear congruential generator sorted in place by heap sort (1-based).
local IM, IA, IC = 139968, 3877, 29573
local LAST = 42

local function gen_random(max)
  LAST = (LAST * IA + IC) % IM
  return (max * LAST) / IM
end

local function heapsort(n, ra)
  local ir = n
  local l = (n >> 1) + 1
  local rra
  while true do
    if l > 1 then
      l = l - 1
      rra = ra[l]
    else
      rra = ra[ir]
      ra[ir] = ra[1]
      ir = ir - 1
      if ir == 1 then
        ra[1] = rra
        return
      end
    end
    local i = l
    local j = l << 1
    while j <= ir do
      if j < ir and ra[j] < ra[j + 1] then j = j + 1 end
      if rra < ra[j] then
        ra[i] = ra[j]
        i = j
        j = j + j
      else
        j = ir + 1
      end
    end
    ra[i] = rra
  end
end

local N = 400000
local ary = {}
for i = 0, N do ary[i] = 0.0 end
for i = 1, N do ary[i] = gen_random(1.0) end
heapsort(N, ary)
print("heapsort", math.floor(ary[N] * 10000000000.0), math.floor(ary[N // 2] * 10000000000.0))
