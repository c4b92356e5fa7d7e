-- The 2-norm (largest singular value, by power iteration) of the infinite matrix A for N = 400.
local sqrt = math.sqrt

local function a(i, j)
  return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1)
end

local function times(v, u, n)
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do
      s = s + a(i, j) * u[j + 1]
    end
    v[i + 1] = s
  end
end

local function times_transposed(v, u, n)
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do
      s = s + a(j, i) * u[j + 1]
    end
    v[i + 1] = s
  end
end

local function times_ata(v, u, w, n)
  times(w, u, n)
  times_transposed(v, w, n)
end

local n = 400
local u, v, w = {}, {}, {}
for i = 1, n do
  u[i] = 1.0
  v[i] = 0.0
  w[i] = 0.0
end
for _ = 1, 10 do
  times_ata(v, u, w, n)
  times_ata(u, v, w, n)
end
local vbv, vv = 0.0, 0.0
for i = 1, n do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
print(string.format("%.9f", sqrt(vbv / vv)))
