# The 2-norm (largest singular value, by power iteration) of the infinite matrix A for N = 400.
from math import sqrt


def a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1)


def times(v, u, n):
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += a(i, j) * u[j]
        v[i] = s


def times_transposed(v, u, n):
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += a(j, i) * u[j]
        v[i] = s


def times_ata(v, u, w, n):
    times(w, u, n)
    times_transposed(v, w, n)


def run():
    n = 400
    u = [1.0] * n
    v = [0.0] * n
    w = [0.0] * n
    for _ in range(10):
        times_ata(v, u, w, n)
        times_ata(u, v, w, n)
    vbv = 0.0
    vv = 0.0
    for i in range(n):
        vbv += u[i] * v[i]
        vv += v[i] * v[i]
    return "%.9f" % sqrt(vbv / vv)


print(run())
