-- A dictionary of 200,000 string keys made by concatenation, then looked up.
local n = 200000
local d = {}
local count = 0
for i = 0, n - 1 do
  d["key" .. tostring(i)] = i
end
for _ in pairs(d) do
  count = count + 1
end
local total = 0
for i = 0, n - 1 do
  total = total + d["key" .. tostring(i)]
end
print(string.format("%d %d", count, total))
