-- Method calls on a record, the twin of bench/jit/zorv/struct_methods.zorv:
-- a method is a function taking the record, a shifted copy is a new record.
local function dot(self, other) return self.x * other.x + self.y * other.y end
local function shifted(self, dx) return {x = self.x + dx, y = self.y} end
local function run(n)
    local p = {x = 1, y = 2}
    local q = {x = 3, y = 4}
    local total = 0
    local i = 0
    while i < n do
        total = total + dot(p, q)
        p = shifted(p, 1)
        i = i + 1
    end
    return total
end
print(string.format("%d", run(5000000)))
