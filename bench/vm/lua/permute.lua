-- Permute, from the are-we-fast-yet suite (Lua port: Copyright (c) 2016
-- Francois Perrad, MIT licence; derived from the SOM benchmarks).
local permute = {}

function permute:benchmark ()
    self.count = 0
    self.v = {0, 0, 0, 0, 0, 0}
    self:permute(6)
    return self.count
end

function permute:verify_result (result)
    return 8660 == result
end

function permute:permute (n)
    self.count = self.count + 1
    if n ~= 0 then
        local n1 = n - 1
        self:permute(n1)
        for i = n, 1, -1 do
            self:swap(n, i)
            self:permute(n1)
            self:swap(n, i)
        end
    end
end

function permute:swap (i, j)
    local tmp = self.v[i]
    self.v[i] = self.v[j]
    self.v[j] = tmp
end

local result
for _ = 1, 60 do
    result = permute:benchmark()
    if not permute:verify_result(result) then error 'permute: wrong result' end
end
print('permute', result)
