-- recursive, from the benchmarks game's earlier programs: Ackermann,
-- Fibonacci on Ints and Floats and Takeuchi on Ints and Floats (Ackermann
-- kept to (3, 4): zorv calls nest at most 256 deep).
local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end

local function fib(n)
  if n < 2 then return 1 end
  return fib(n - 2) + fib(n - 1)
end

local function fibfp(n)
  if n < 2.0 then return 1.0 end
  return fibfp(n - 2.0) + fibfp(n - 1.0)
end

local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end

local function takfp(x, y, z)
  if y < x then return takfp(takfp(x - 1.0, y, z), takfp(y - 1.0, z, x), takfp(z - 1.0, x, y)) end
  return z
end

local n = 7
print(string.format("Ack(3,4): %d", ack(3, 4)))
print(string.format("Fib(%d): %d", 25 + n, math.floor(fibfp(25.0 + n))))
print(string.format("Tak(%d,%d,%d): %d", 3 * n, 2 * n, n, tak(3 * n, 2 * n, n)))
print(string.format("Fib(3): %d", fib(3)))
print(string.format("Tak(3.0,2.0,1.0): %d", math.floor(takfp(3.0, 2.0, 1.0))))
