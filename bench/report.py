#!/usr/bin/env python3
"""The figures of a bench/run, from the raw data it gathered.

    bench/report.py figures WORK --started-at T --revision R --rounds N --load-before L
                    --load-after L --cores N --have-simdjson 0|1 --linearity-size ITEMS
    cuemark-json-bench --benchmark_format=csv ... | bench/report.py json-bench

`figures` reads the files bench/run writes in its working directory WORK: sizes.txt
(items= bytes=), memory.txt (round= items= route= vmhwm_kb=), simdjson.txt (round= items=
median_us=), callgrind.txt (items= route= few= many= instructions_few= instructions_many=) and
results.txt (round= items= route= who= requests= errors= seconds= rps= p50_us= p99_us= max_us=),
and prints every pair's ratios, the medians of the per-round ratios, the targets and the
anchors. `json-bench` prints the medians of Google Benchmark's CSV output as a table, each reader
against simdjson on the same playlist. Python's standard library only.
"""

import argparse
import re
import sys

PAIR_SIZES = ["3", "100", "10000", "100000"]
ROUTES = ["step", "init"]
NUMBER = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")


def num(value):
    """A text as a number the way awk takes it: its leading number, 0 when there is none."""
    if not isinstance(value, str):
        return value
    match = NUMBER.match(value)
    return float(match.group(0)) if match else 0.0


def text(value):
    """A number as awk writes it into a string: integers whole, the others to six digits."""
    if isinstance(value, str):
        return value
    if value == int(value) and abs(value) < 2**53:
        return "%d" % value
    return "%.6g" % value


def median(values):
    """The median of numbers kept as text; 0 for none."""
    ordered = sorted(values, key=num)
    n = len(ordered)
    if n == 0:
        return 0.0
    if n % 2:
        return num(ordered[n // 2])
    return (num(ordered[n // 2 - 1]) + num(ordered[n // 2])) / 2


def verdict(value, limit, at_least):
    return "meets" if (value >= limit if at_least else value <= limit) else "MISSES"


def fields(line):
    """The name=value fields of a line; of a name given twice, the first."""
    out = {}
    for field in line.split():
        name, _, value = field.partition("=")
        value = value.partition("=")[0]
        out.setdefault(name, value)
    return out


def lines_of(path):
    with open(path, encoding="utf-8") as file:
        return [fields(line) for line in file]


def load_average(uptime):
    return uptime.partition("load average: ")[2] if "load average: " in uptime else uptime


def figures(args):
    work = args.work
    sizes = lines_of(f"{work}/sizes.txt")
    print(
        f"Run of {args.started_at} on {args.revision}, {args.rounds} rounds; "
        f"load average before: {load_average(args.load_before)}, "
        f"after: {load_average(args.load_after)} ({args.cores} cores)"
    )
    print(
        "Playlists: "
        + ", ".join(f"{f.get('items', '')} items {f.get('bytes', '')} bytes" for f in sizes)
    )

    byte_count = {f.get("items", ""): f.get("bytes", "") for f in sizes}
    hwm = {}
    for f in lines_of(f"{work}/memory.txt"):
        items, kb = f.get("items", ""), f.get("vmhwm_kb", "")
        if num(kb) > num(hwm.setdefault(items, "")):
            hwm[items] = kb
    simd_calls = {}
    for f in lines_of(f"{work}/simdjson.txt"):
        simd_calls.setdefault(f.get("round", ""), []).append(f.get("median_us", ""))
    per_request = {}
    for f in lines_of(f"{work}/callgrind.txt"):
        per_request[f.get("items", "") + " " + f.get("route", "")] = (
            num(f.get("instructions_many", "")) - num(f.get("instructions_few", ""))
        ) / (num(f.get("many", "")) - num(f.get("few", "")))
    rps, p50, p99 = {}, {}, {}
    rounds = 0
    errors = 0
    for f in lines_of(f"{work}/results.txt"):
        key = (f.get("round", ""), f.get("items", ""), f.get("route", ""), f.get("who", ""))
        rps[key], p50[key], p99[key] = f.get("rps", ""), f.get("p50_us", ""), f.get("p99_us", "")
        rounds = max(rounds, int(num(f.get("round", ""))))
        if num(f.get("errors", "")) > 0:
            errors += 1
    simd = {round_: median(calls) for round_, calls in simd_calls.items()}
    all_rounds = [str(round_) for round_ in range(1, rounds + 1)]
    linear = args.linearity_size

    print()
    print(
        "Server against the floor with files (server / floor; requests/s higher is better, "
        "latency lower):"
    )
    print(
        "%-8s %-6s %-6s %9s %9s %9s   %s"
        % ("items", "route", "round", "req/s", "p50", "p99", "server p50 / p99 (us)")
    )
    m_rps, m_p50, m_p99 = {}, {}, {}
    for items in PAIR_SIZES:
        for route in ROUTES:
            l_rps, l_p50, l_p99 = [], [], []
            for round_ in all_rounds:
                a = (round_, items, route, "server")
                b = (round_, items, route, "floor")
                if a not in rps or b not in rps:
                    continue
                q_rps = num(rps[a]) / num(rps[b])
                q_p50 = num(p50[a]) / num(p50[b])
                q_p99 = num(p99[a]) / num(p99[b])
                l_rps.append(text(q_rps))
                l_p50.append(text(q_p50))
                l_p99.append(text(q_p99))
                print(
                    "%-8s %-6s %-6s %9.3f %9.3f %9.3f   %.0f / %.0f"
                    % (items, "/" + route, round_, q_rps, q_p50, q_p99, num(p50[a]), num(p99[a]))
                )
            m_rps[items, route] = median(l_rps)
            m_p50[items, route] = median(l_p50)
            m_p99[items, route] = median(l_p99)
            print(
                "%-8s %-6s %-6s %9.3f %9.3f %9.3f"
                % (items, "/" + route, "median", m_rps[items, route], m_p50[items, route],
                   m_p99[items, route])
            )

    print()
    print("Targets (medians of the per-round ratios):")
    for route in ROUTES:
        q_rps, q_p50, q_p99 = m_rps["100", route], m_p50["100", route], m_p99["100", route]
        print(
            "  100 items /%s: req/s %.3f of floor (target >= 0.85: %s), p50 %.3fx (<= 1.2: %s), "
            "p99 %.3fx (<= 1.5: %s)"
            % (route, q_rps, verdict(q_rps, 0.85, True), q_p50, verdict(q_p50, 1.2, False),
               q_p99, verdict(q_p99, 1.5, False))
        )
    if args.have_simdjson:
        for route in ROUTES:
            ratios, yardsticks = [], []
            for round_ in all_rounds:
                a = (round_, "100000", route, "server")
                if a in p50 and round_ in simd:
                    ratios.append(text(num(p50[a]) / simd[round_]))
                    yardsticks.append(text(simd[round_]))
            v = median(ratios)
            print(
                "  100000 items /%s: p50 %.2fx one simdjson DOM parse (target <= 4: %s); "
                "simdjson median %.0f us" % (route, v, verdict(v, 4, False), median(yardsticks))
            )
    else:
        print("  100000 items: no simdjson comparison (simdjson was not found at build time)")
    if "100000" in hwm:
        v = num(hwm["100000"]) * 1024 / num(byte_count["100000"])
        print(
            "  100000 items: peak resident memory %d kB = %.2fx the file (%d bytes) "
            "(target <= 4: %s)"
            % (num(hwm["100000"]), v, num(byte_count["100000"]), verdict(v, 4, False))
        )
    if linear in hwm:
        print(
            "  %d items: peak resident memory %d kB = %.2fx the file (%d bytes)"
            % (num(linear), num(hwm[linear]), num(hwm[linear]) * 1024 / num(byte_count[linear]),
               num(byte_count[linear]))
        )
    for key in ["100 step", "100 init", "100000 step", "100000 init", linear + " step"]:
        if key not in per_request:
            continue
        items, route = key.split(" ")
        line = "  %s items /%s: %.3f million instructions per request under callgrind" % (
            items, route, per_request[key] / 1e6)
        if items == "100000" and route == "step":
            line += " (target <= 150: %s)" % verdict(per_request[key] / 1e6, 150, False)
        print(line)
    for route in ROUTES:
        ratios = []
        for round_ in all_rounds:
            a = (round_, linear, route, "server")
            b = (round_, "100000", route, "server")
            if a in p50 and b in p50:
                ratios.append(text(num(p50[a]) / num(p50[b])))
        if ratios:
            v = median(ratios)
            print(
                "  linearity /%s: p50 on %d items %.2fx the p50 on 100000 (target <= 12: %s)"
                % (route, num(linear), v, verdict(v, 12, False))
            )
    if linear + " step" in per_request and "100000 step" in per_request:
        v = per_request[linear + " step"] / per_request["100000 step"]
        print(
            "  linearity /step: instructions on %d items %.2fx those on 100000 "
            "(target <= 12: %s)" % (num(linear), v, verdict(v, 12, False))
        )

    print()
    print("Anchors (medians of the per-round ratios, 100 items):")
    ratios, protocol = [], []
    for round_ in all_rounds:
        a = (round_, "100", "step", "floor")
        b = (round_, "100", "step", "protocol")
        if a in rps and b in rps:
            ratios.append(text(num(rps[a]) / num(rps[b])))
            protocol.append(rps[b])
    if ratios:
        print(
            "  floor with files / protocol floor, req/s: %.3f (protocol floor median %.0f req/s)"
            % (median(ratios), median(protocol))
        )
    for route in ROUTES:
        ratios = []
        for round_ in all_rounds:
            a = (round_, "100", route, "server")
            b = (round_, "100", "step", "protocol")
            if a in rps and b in rps:
                ratios.append(text(num(rps[a]) / num(rps[b])))
        if ratios:
            print("  server /%s / protocol floor, req/s: %.3f" % (route, median(ratios)))
    if errors:
        print(f"\n{errors} runs had failed requests: see the lines above")


def json_bench(_args):
    times, rates, names, simd = {}, {}, [], {}
    for row in sys.stdin:
        cells = row.rstrip("\n").split(",")
        cells += [""] * (6 - len(cells))
        if not cells[0].endswith('_median"'):
            continue
        name = cells[0].replace('"', "").replace("_median", "")
        part = name.split("/")
        times[name] = cells[3] + " " + cells[4]
        rates[name] = num(cells[5]) / 1e6
        names.append(name)
        if part[0] == "simdjson_dom_parse":
            simd[part[1] if len(part) > 1 else ""] = num(cells[5]) / 1e6
    print()
    print(
        "JSON reader and writer (cuemark-json-bench, median of 5 interleaved repetitions, "
        "CPU time):"
    )
    print("  %-28s %14s %10s %14s" % ("benchmark", "time", "MB/s", "vs simdjson"))
    # Sorted by name, sizes in numeric order.
    def order(name):
        part = name.split("/")
        return (part[0], num(part[1]) if len(part) > 1 else 0.0)

    for name in sorted(names, key=order):
        part = name.split("/")
        size = part[1] if len(part) > 1 else ""
        versus = ""
        if part[0] in ("parse_playlist", "json_read", "load_playlist") and simd.get(size, 0) > 0:
            versus = "%.2f" % (rates[name] / simd[size])
        print("  %-28s %14s %10.0f %14s" % (name, times[name], rates[name], versus))


def main():
    parser = argparse.ArgumentParser(description="The figures of a bench/run.")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("figures", help="the ratios, targets and anchors of a run")
    run.add_argument("work", help="the working directory of bench/run")
    run.add_argument("--started-at", required=True)
    run.add_argument("--revision", required=True)
    run.add_argument("--rounds", required=True)
    run.add_argument("--load-before", required=True, help="the output of uptime before")
    run.add_argument("--load-after", required=True, help="the output of uptime after")
    run.add_argument("--cores", required=True)
    run.add_argument("--have-simdjson", type=int, choices=[0, 1], required=True)
    run.add_argument("--linearity-size", required=True)
    run.set_defaults(handle=figures)
    bench = commands.add_parser("json-bench", help="the JSON benchmark's CSV on standard input")
    bench.set_defaults(handle=json_bench)
    args = parser.parse_args()
    args.handle(args)


if __name__ == "__main__":
    main()
