-- An integer loop of ten million iterations with modulo and addition.
local total = 0
for i = 0, 9999999 do
  total = total + i % 7
end
print(total)
