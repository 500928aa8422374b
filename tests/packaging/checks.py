"""What the packaging suites share: a check that notes its failure and goes on, so that one run
under Wine shows every fault at once; a suite ends with the failures' count."""

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED:", message, flush=True)
    return condition
