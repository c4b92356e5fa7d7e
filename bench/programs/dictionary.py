# A dictionary of 200,000 string keys made by concatenation, then looked up.


def run():
    n = 200000
    d = {}
    for i in range(n):
        d["key" + str(i)] = i
    total = 0
    for i in range(n):
        total += d["key" + str(i)]
    return "%d %d" % (len(d), total)


print(run())
