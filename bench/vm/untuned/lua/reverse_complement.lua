-- reverse_complement, from the benchmarks game: its fasta program writes the
-- three sequences for N (the Alu repeat and two random ones from a generator
-- of its linear congruential numbers) as 60-column lines, and its
-- reverse-complement program reads them back and writes each sequence's
-- reverse complement in 60-column lines. Both work on lists of lines in
-- memory instead of standard input and output; the result's line count, its
-- length and some of its lines are printed.
local ALU = "GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGG" ..
  "GAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGA" ..
  "CCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAAT" ..
  "ACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCA" ..
  "GCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGG" ..
  "AGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCC" ..
  "AGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA"

local IUB = {{"a", 0.27}, {"c", 0.12}, {"g", 0.12}, {"t", 0.27}, {"B", 0.02}, {"D", 0.02}, {"H", 0.02},
  {"K", 0.02}, {"M", 0.02}, {"N", 0.02}, {"R", 0.02}, {"S", 0.02}, {"V", 0.02}, {"W", 0.02},
  {"Y", 0.02}}

local HOMOSAPIENS = {{"a", 0.3029549426680}, {"c", 0.1979883004921}, {"g", 0.1975473066391},
  {"t", 0.3015094502008}}

local IM, IA, IC = 139968, 3877, 29573

local function gen_random(lim)
  return coroutine.wrap(function()
    local seed = 42
    local imf = IM + 0.0
    while true do
      seed = (seed * IA + IC) % IM
      coroutine.yield(lim * seed / imf)
    end
  end)
end

-- Where x goes among the sorted probabilities, after any equal ones (1-based).
local function bisect(probs, x)
  local lo, hi = 1, #probs + 1
  while lo < hi do
    local mid = (lo + hi) // 2
    if x < probs[mid] then hi = mid else lo = mid + 1 end
  end
  return lo
end

local function make_cumulative(tbl)
  local p, c = {}, {}
  local prob = 0.0
  for i, entry in ipairs(tbl) do
    prob = prob + entry[2]
    p[i] = prob
    c[i] = entry[1]
  end
  return p, c
end

local function repeat_fasta(out, src, n)
  local width = 60
  local r = #src
  local s = src .. src .. src:sub(1, n % r)
  for j = 0, n // width - 1 do
    local i = j * width % r
    out[#out + 1] = s:sub(i + 1, i + width)
  end
  if n % width ~= 0 then out[#out + 1] = s:sub(#s - n % width + 1) end
end

local function random_fasta(out, random, tbl, n)
  local width = 60
  local probs, chars = make_cumulative(tbl)
  local line = {}
  for _ = 1, n // width do
    for i = 1, width do line[i] = chars[bisect(probs, random())] end
    out[#out + 1] = table.concat(line)
  end
  if n % width ~= 0 then
    local rest = {}
    for i = 1, n % width do rest[i] = chars[bisect(probs, random())] end
    out[#out + 1] = table.concat(rest)
  end
end



local function fasta(n)
  local random = gen_random(1.0)
  local out = {">ONE Homo sapiens alu"}
  repeat_fasta(out, ALU, n * 2)
  out[#out + 1] = ">TWO IUB ambiguity codes"
  random_fasta(out, random, IUB, n * 3)
  out[#out + 1] = ">THREE Homo sapiens frequency"
  random_fasta(out, random, HOMOSAPIENS, n * 5)
  return out
end

local FROM = "ACBDGHKMNSRUTWVYacbdghkmnsrutwvy"
local TO = "TGVHCDMKNSYAAWBRTGVHCDMKNSYAAWBR"
local complement = {}
for i = 1, #FROM do complement[FROM:sub(i, i)] = TO:sub(i, i) end

local function show(out, seq)
  local text = table.concat(seq):gsub(".", complement):reverse()
  for k = 1, #text, 60 do out[#out + 1] = text:sub(k, k + 59) end
end

local function reverse_complement(lines)
  local out, seq = {}, {}
  for _, line in ipairs(lines) do
    local first = line:sub(1, 1)
    if first == ">" or first == ";" then
      show(out, seq)
      out[#out + 1] = line
      seq = {}
    else
      seq[#seq + 1] = line
    end
  end
  show(out, seq)
  return out
end

local N = 100000
local out = reverse_complement(fasta(N))
local total = 0
for _, line in ipairs(out) do total = total + #line end
print("reverse_complement", #out, total)
print(out[2])
print(out[#out // 2 + 1])
print(out[#out])
