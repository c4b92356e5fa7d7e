# Binary trees of depth 15: allocation and traversal of many small nodes.


def bottom_up(depth):
    if depth > 0:
        depth -= 1
        return [bottom_up(depth), bottom_up(depth)]
    return []


def check(tree):
    if tree:
        return 1 + check(tree[0]) + check(tree[1])
    return 1


def run():
    max_depth = 15
    min_depth = 4
    stretch = max_depth + 1
    out = "stretch tree of depth %d\t check: %d" % (stretch, check(bottom_up(stretch)))
    long_lived = bottom_up(max_depth)
    for depth in range(min_depth, max_depth + 1, 2):
        iterations = 1 << (max_depth - depth + min_depth)
        total = 0
        for _ in range(iterations):
            total += check(bottom_up(depth))
        out += "\n%d\t trees of depth %d\t check: %d" % (iterations, depth, total)
    out += "\nlong lived tree of depth %d\t check: %d" % (max_depth, check(long_lived))
    return out


print(run())
