# An integer loop of ten million iterations with modulo and addition.
def run():
    total = 0
    for i in range(10000000):
        total = total + i % 7
    return total


print(run())
