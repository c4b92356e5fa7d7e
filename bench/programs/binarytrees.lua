-- Binary trees of depth 15: allocation and traversal of many small nodes.
local function bottom_up(depth)
  if depth > 0 then
    depth = depth - 1
    local left, right = bottom_up(depth), bottom_up(depth)
    return { left, right }
  end
  return {}
end

local function check(tree)
  if tree[1] then
    return 1 + check(tree[1]) + check(tree[2])
  end
  return 1
end

local max_depth = 15
local min_depth = 4
local stretch = max_depth + 1
local out = string.format("stretch tree of depth %d\t check: %d", stretch, check(bottom_up(stretch)))
local long_lived = bottom_up(max_depth)
for depth = min_depth, max_depth, 2 do
  local iterations = 1 << (max_depth - depth + min_depth)
  local total = 0
  for _ = 1, iterations do
    total = total + check(bottom_up(depth))
  end
  out = out .. string.format("\n%d\t trees of depth %d\t check: %d", iterations, depth, total)
end
out = out .. string.format("\nlong lived tree of depth %d\t check: %d", max_depth, check(long_lived))
print(out)
