-- Five million method calls on an instance of an inner class.
local Counter = {}
Counter.__index = Counter

function Counter.new()
  return setmetatable({ count = 0 }, Counter)
end

function Counter:add(n)
  self.count = self.count + n
end

local c = Counter.new()
for i = 0, 4999999 do
  c:add(i & 7)
end
print(c.count)
