s = ""
for i = 0, 39999 do
  s = s .. "x" .. tostring(i % 10)
end
print(#s)
