#!/usr/bin/env python3
"""Runs every side-by-side benchmark (ours and the reference in one process, pinned to one core,
with repetitions) and prints one table: path, ours, reference, ratio, aim.

    tools/bench-compare.py [--build build] [--core 2] [--repetitions 5] [--only TEXT] [--json FILE]

Times are medians of the repetitions (CPU time of the process for the one-core rows; the
multi-threaded row reads wall time on its own set of cores). The ratio is ours / reference time (below 1 is faster than
the reference); rows without a reference library print their own figure.
"""
import argparse
import json
import os
import re
import subprocess
import sys

# kind "time": two benchmarks of one program, the ratio of their median times.
# kind "counter": one benchmark that times both sides itself and reports them as counters.
# kind "share": one figure of our own against an upper bound.
ROWS = [
    *[
        dict(kind="time", path=f"lossless WebP {name}", program="webp_bench",
             ours=f"BM_WebpLosslessOurs/{i}", ref=f"BM_WebpLosslessLibwebp/{i}", ref_name="libwebp", aim=1.0)
        for i, name in enumerate(["gradient+noise 1024²", "gradient 1024²", "blocks 1024²", "palette 1024²",
                                  "noise 512²"])
    ],
    dict(kind="counter", path="meshopt index sequence", program="meshopt_bench", bench="BM_index_sequence_ratio",
         ours="ours_MBps", ref="lib_MBps", ref_name="libmeshoptimizer", aim=1.0, rate=True),
    dict(kind="counter", path="meshopt vertex buffer", program="meshopt_bench", bench="BM_vertex_buffer_ratio",
         ours="ours_MBps", ref="lib_MBps", ref_name="libmeshoptimizer", aim=1.0, rate=True),
    dict(kind="counter", path="meshopt index buffer", program="meshopt_bench", bench="BM_index_buffer_ratio",
         ours="ours_MBps", ref="lib_MBps", ref_name="libmeshoptimizer", aim=1.0, rate=True),
    dict(kind="time", path="JSON records: compiled game documents", program="game_defs_bench",
         ours="BM_CompiledDocuments", ref="BM_CompiledDocumentsNlohmann", ref_name="nlohmann", aim=None),
    dict(kind="time", path="JSON records: traffic reactions", program="game_defs_bench",
         ours="BM_TrafficReactions", ref="BM_TrafficReactionsNlohmann", ref_name="nlohmann", aim=None),
    dict(kind="time", path="JSON records: map data text", program="typed_bench",
         ours="BM_MapDataFromText", ref="BM_NlohmannParseText", ref_name="nlohmann parse", aim=None),
    dict(kind="time", path="JSON records: typed document header", program="typed_bench",
         ours="BM_MapDataFromTypedDocument", ref="BM_NlohmannParseTypedHeader", ref_name="nlohmann parse",
         aim=None),
    dict(kind="time", path="JSON records: map data text vs RapidJSON", program="typed_bench",
         ours="BM_MapDataFromText", ref="BM_MapDataRapidJson", ref_name="RapidJSON", aim=None),
    dict(kind="time", path="JSON records: map data text vs simdjson On-Demand", program="typed_bench",
         ours="BM_MapDataFromText", ref="BM_MapDataSimdjsonOnDemand", ref_name="simdjson On-Demand", aim=1.0),
    dict(kind="time", path="load_map_data: pack form vs text form", program="map_bench",
         ours="BM_LoadMapDataPack", ref="BM_LoadMapDataText", ref_name="our text path", aim=1.0),
    dict(kind="time", path="maybe_gunzip, 4 MB chunk-like file", program="compare_bench",
         ours="BM_InflateMaybeGunzip", ref="BM_InflateRawLibdeflate", ref_name="raw libdeflate", aim=1.05),
    dict(kind="time", path="world chunk inflate (streamed), same file", program="compare_bench",
         ours="BM_InflateChunkStream", ref="BM_InflateRawLibdeflate", ref_name="raw libdeflate", aim=1.1),
    dict(kind="time", path="tracked new/delete, tight loop", program="core_bench",
         ours="BM_AllocTracked", ref="BM_AllocUntracked", ref_name="plain malloc/free", aim=1.15),
    dict(kind="time", path="tracked new/delete, 256-block batches", program="core_bench",
         ours="BM_AllocBatchTracked", ref="BM_AllocBatchUntracked", ref_name="plain malloc/free", aim=1.15),
    dict(kind="time", path="tracked new/delete, 8 threads on 8 cores", program="core_bench", cores=8,
         ours="BM_AllocTrackedEightThreads/real_time/threads:8",
         ref="BM_AllocUntrackedEightThreads/real_time/threads:8", ref_name="plain malloc/free", aim=1.15),
    dict(kind="share", path="audio busy block (128 frames)", program="audio_bench", bench="BM_AudioBusyScene",
         counter="budget_share", aim=0.05),
]

NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def loadavg():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "?"


def run_program(build, key, names, core, reps, min_time):
    program, cores = key
    exe = os.path.join(build, "bench", program)
    if not os.access(exe, os.X_OK):
        return None, f"{exe} not built"
    pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
    pin = str(core) if cores == 1 else f"{core}-{core + cores - 1}"
    cmd = ["taskset", "-c", pin, exe, f"--benchmark_filter={pattern}",
           f"--benchmark_repetitions={reps}", "--benchmark_report_aggregates_only=true",
           # Repetitions of ours and the reference alternate, so a change in the machine's load
           # falls on both sides alike.
           "--benchmark_enable_random_interleaving=true",
           "--benchmark_format=json"]
    if min_time:
        cmd.append(f"--benchmark_min_time={min_time}")
    print("+ " + " ".join(cmd), file=sys.stderr, flush=True)
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        return None, f"{program} exited {proc.returncode}: {proc.stderr.strip()[-300:]}"
    try:
        report = json.loads(proc.stdout)
    except json.JSONDecodeError:
        return None, f"{program} gave no results: {proc.stderr.strip()[-300:] or 'no benchmark matched'}"
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
    return medians, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--core", type=int, default=int(os.environ.get("DV_BENCH_CORE", "2")))
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--min-time", default="", help="passed on as --benchmark_min_time")
    ap.add_argument("--only", default="", help="keep rows whose path contains this text")
    ap.add_argument("--json", default="", help="also write the rows as JSON to this file")
    args = ap.parse_args()

    rows = [r for r in ROWS if args.only.lower() in r["path"].lower()]
    wanted = {}
    for r in rows:
        if r["kind"] == "absent":
            continue
        r["key"] = (r["program"], r.get("cores", 1))
        if r["kind"] == "time":
            wanted.setdefault(r["key"], []).extend([r["ours"], r["ref"]])
        else:
            wanted.setdefault(r["key"], []).append(r["bench"])

    load_before = loadavg()
    results, errors = {}, {}
    for key, names in wanted.items():
        results[key], errors[key] = run_program(args.build, key, sorted(set(names)), args.core,
                                                args.repetitions, args.min_time)
    load_after = loadavg()

    table = []
    for r in rows:
        line = dict(path=r["path"], ours="", reference="", ratio="", aim="", verdict="")
        if r["kind"] == "absent":
            line.update(reference=r["ref_name"], verdict="not measured: " + r["why"])
            table.append(line)
            continue
        medians = results.get(r["key"])
        if medians is None:
            line["verdict"] = "not run: " + (errors.get(r["key"]) or "?")
            table.append(line)
            continue
        try:
            if r["kind"] == "time":
                a, b = medians[r["ours"]], medians[r["ref"]]
                field = "real_time" if r.get("cores", 1) > 1 else "cpu_time"
                ours = a[field] * NS[a["time_unit"]]
                ref = b[field] * NS[b["time_unit"]]
                ratio = ours / ref
                line.update(ours=fmt_time(ours), reference=f"{fmt_time(ref)} ({r['ref_name']})")
            elif r["kind"] == "counter":
                m = medians[r["bench"]]
                ours, ref = m[r["ours"]], m[r["ref"]]
                ratio = ref / ours if r.get("rate") else ours / ref
                line.update(ours=f"{ours:.0f} MB/s", reference=f"{ref:.0f} MB/s ({r['ref_name']})")
            else:
                m = medians[r["bench"]]
                share = m[r["counter"]]
                line.update(ours=f"{fmt_time(m['real_time'] * NS[m['time_unit']])} per block",
                            reference="(no reference library)", ratio=f"{share * 100:.1f} % of real time",
                            aim=f"< {r['aim'] * 100:.0f} %")
                if share < r["aim"]:
                    line["verdict"] = "met"
                else:
                    line["verdict"] = f"NOT met: {share / r['aim']:.2f} × the bound"
                table.append(line)
                continue
        except KeyError as e:
            line["verdict"] = f"missing result {e}"
            table.append(line)
            continue
        shown = round(ratio, 2)
        line["ratio"] = f"{shown:.2f} × ref" + (" (faster)" if shown < 1 else " (slower)" if shown > 1 else " (even)")
        if r["aim"] is None:
            line["verdict"] = "no aim against this reference"
        else:
            line["aim"] = f"≤ {r['aim']:.2f}"
            if ratio <= r["aim"]:
                line["verdict"] = "met"
            else:
                line["verdict"] = f"NOT met: {(ratio / r['aim'] - 1) * 100:.1f} % over the aim"
        table.append(line)

    cols = [("path", "path"), ("ours", "ours (median)"), ("reference", "reference (median)"),
            ("ratio", "ours / reference"), ("aim", "aim"), ("verdict", "verdict")]
    widths = {k: max(len(title), *(len(t[k]) for t in table)) for k, title in cols}
    print(f"pinned to core {args.core} (the 8-thread row to cores {args.core}-{args.core + 7}), {args.repetitions} repetitions, medians; "
          f"load average {load_before} before, {load_after} after (1/5/15 min, {os.cpu_count()} cores)")
    print(" | ".join(title.ljust(widths[k]) for k, title in cols))
    print("-+-".join("-" * widths[k] for k, _ in cols))
    for t in table:
        print(" | ".join(t[k].ljust(widths[k]) for k, _ in cols))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(core=args.core, repetitions=args.repetitions, load_before=load_before,
                           load_after=load_after, rows=table), f, indent=1)


if __name__ == "__main__":
    main()
