#!/usr/bin/env python3
"""Prints the performance table from the benchmark programs' JSON results.

Each row compares one of our benchmarks with its peer measured in the same program run, each
on its best repetition (the fastest; the repetitions of a program run in a random order, ours
and the peers' mixed): on a shared machine, noise only ever adds time, and a slow stretch of
the machine's no longer decides which side looks better. Rows of a value alone (no peer: the
viewer's ingest, the store's search) take the median. Usage:
bench_table.py RESULTS_DIR [--machine TEXT]
RESULTS_DIR holds one <program>.json per benchmark program (Google Benchmark's JSON output).
"""
import json
import os
import re
import sys

# A row: (path, program, ours, peer, measure, kind, aim operator, aim value)
#   measure: "cpu" (CPU time of the calling thread), "real" (wall time), or a counter name
#   kind: "time"  - ratio = ours / peer time (lower is better)
#         "speed" - ratio = peer time / ours: our speed as a share of the peer's (higher is better)
#         "rate"  - ratio = ours / peer of a per-second counter (higher is better)
#         "value" - ours alone, compared with the aim as it is (no peer)
ROWS = [
    # property access through the type information
    ("integer property read+write", "rtti_access", "BM_Rtti_IntegerReadWrite", "BM_Direct_IntegerReadWrite",
     "cpu", "time", "<=", 3.0),
    ("integer property read+write, against Qt's property system", "rtti_access", "BM_Rtti_IntegerReadWrite",
     "BM_Qt_IntegerReadWrite", "cpu", "time", "<=", 1.0),
    ("property looked up by name, then read (peer: a read through a known property)", "rtti_access",
     "BM_Rtti_IntegerByName", "BM_Rtti_IntegerRead", "cpu", "time", "<=", 2.0),
    ("  the same (peer: std::unordered_map from the name, case ignored, to a member pointer, then the read)",
     "rtti_access", "BM_Rtti_IntegerByName", "BM_HashMap_IntegerByName", "cpu", "time", "<=", 1.0),
    # the logger
    ("log call filtered out (peer: spdlog async, filtered)", "logger_send", "BM_Vrid_Filtered", "BM_Peer_Filtered",
     "cpu", "time", "<=", 3.0),
    ("log call sent to a broker, caller's CPU (peer: spdlog async)", "logger_send", "BM_Vrid_SentToBroker",
     "BM_Peer_Sent", "cpu", "time", "<=", 1.0),
    ("log call sent to a broker, caller's wall time", "logger_send", "BM_Vrid_SentToBroker", "BM_Peer_Sent",
     "real", "time", "<=", 1.0),
    ("  the same, CPU of every thread per record (ours: caller, worker, libzmq I/O, the in-process broker; "
     "peer: caller and its pool)", "logger_send", "BM_Vrid_SentToBroker", "BM_Peer_Sent", "process", "time",
     None, None),
    ("logger, 1 thread, records/s (peer: raw libzmq sends)", "logger_scale", "BM_Logger_Threads/1",
     "BM_Peer_ZmqThreads/1", "items_per_second", "rate", ">=", 0.7),
    ("logger, 2 threads, records/s (peer: raw libzmq sends)", "logger_scale", "BM_Logger_Threads/2",
     "BM_Peer_ZmqThreads/2", "items_per_second", "rate", ">=", 0.7),
    ("logger, 4 threads, records/s (peer: raw libzmq sends)", "logger_scale", "BM_Logger_Threads/4",
     "BM_Peer_ZmqThreads/4", "items_per_second", "rate", ">=", 0.7),
    ("broker, 100 clients' total rate (peer: 1 client)", "broker_scale", "BM_Broker_Clients/100",
     "BM_Broker_Clients/1", "items_per_second", "rate", ">=", 0.8),
    ("broker, 10 clients' total rate (peer: 1 client)", "broker_scale", "BM_Broker_Clients/10",
     "BM_Broker_Clients/1", "items_per_second", "rate", ">=", 0.8),
    ("wire record encode (peer: protobuf)", "cloudlog_records", "Encode_Korvane", "Encode_Protobuf",
     "cpu", "time", "<=", 1.0),
    ("  the sequence number's cost to the sender per record, ns (its slot in the encoding)", "cloudlog_records",
     "Encode_SequenceSlot", None, "sequence_ns", "value", "<=", 2.0),
    ("wire record decode (peer: protobuf)", "cloudlog_records", "Decode_Korvane", "Decode_Protobuf",
     "cpu", "time", "<=", 1.0),
    # the messaging client
    ("messaging client send (peer: bare QWebSocket)", "ws", "BM_SendThroughClient", "BM_SendRawWebSocket",
     "real", "time", "<=", 2.0),
    ("messaging client receive (peer: bare QWebSocket)", "ws", "BM_ReceiveThroughClient", "BM_ReceiveRawWebSocket",
     "real", "time", "<=", 2.0),
    # JSON and persistence
    ("JSON SkipValue, 4.6 MB (peer: simdjson DOM parse)", "json", "Read_XJSON_SkipValue", "Read_Simdjson_DomParse",
     "cpu", "speed", ">=", 0.6),
    ("JSON token by token, 4.6 MB (peer: simdjson DOM parse)", "json", "Read_XJSON_Tokens", "Read_Simdjson_DomParse",
     "cpu", "speed", ">=", 0.3),
    ("  the same, the text copied by the reader first (peer: simdjson DOM parse)", "json", "Read_XJSON_TokensCopied",
     "Read_Simdjson_DomParse", "cpu", "speed", ">=", 0.3),
    ("JSON token by token, 4.6 MB (peer: nlohmann parse)", "json", "Read_XJSON_Tokens", "Read_Nlohmann_Parse",
     "cpu", "time", "<=", 1.0),
    ("JSON writer, recorded tokens (peer: nlohmann dump)", "json", "Write_XJSON_Tokens", "Write_Nlohmann_Dump",
     "cpu", "time", "<=", 0.4),
    ("JSON writer, driven from a document by a plain walk (peer: nlohmann dump)", "json",
     "Write_XJSON_FromDocumentPlainWalk", "Write_Nlohmann_Dump", "cpu", "time", "<=", 0.7),
    ("  the same, the walk fetching the next node ahead (peer: nlohmann dump)", "json", "Write_XJSON_FromDocument",
     "Write_Nlohmann_Dump", "cpu", "time", None, None),
    ("  floor: the fetching walk alone (peer: nlohmann dump)", "json", "Write_Floor_WalkOnly",
     "Write_Nlohmann_Dump", "cpu", "time", None, None),
    ("  floor: the plain walk alone (peer: nlohmann dump)", "json", "Write_Floor_PlainWalkOnly",
     "Write_Nlohmann_Dump", "cpu", "time", None, None),
    ("xj of a new object (peer: nlohmann to_json + dump)", "persistence", "BM_Xj_NewObject",
     "BM_Peer_NewObjectToJsonDump", "cpu", "time", "<=", 1.0),
    ("loading an object from JSON (peer: nlohmann parse + from_json)", "persistence", "BM_XjtoObject",
     "BM_Peer_ParseFromJson", "cpu", "time", "<=", 1.0),
    ("JSON tokens, 1 KB document (peer: nlohmann parse)", "json_scale", "Scale_Read_XJSON_Tokens/0",
     "Scale_Read_Nlohmann_Parse/0", "cpu", "time", None, None),
    ("JSON tokens, 100 MB document (peer: nlohmann parse)", "json_scale", "Scale_Read_XJSON_Tokens/3",
     "Scale_Read_Nlohmann_Parse/3", "cpu", "time", None, None),
    ("JSON writer from a document, 1 KB (peer: nlohmann dump)", "json_scale", "Scale_Write_XJSON_FromDocument/0",
     "Scale_Write_Nlohmann_Dump/0", "cpu", "time", None, None),
    ("JSON writer from a document, 100 MB (peer: nlohmann dump)", "json_scale", "Scale_Write_XJSON_FromDocument/3",
     "Scale_Write_Nlohmann_Dump/3", "cpu", "time", None, None),
    ("JSON reader memory per document byte, 100 MB (peer: ours at 100 KB)", "json_scale", "Scale_Read_XJSON_Tokens/3",
     "Scale_Read_XJSON_Tokens/1", "peak_per_doc_byte", "rate", "<=", 1.5),
    # the desktop viewer
    ("viewer: appending 1M records (peer: QStandardItemModel)", "vrid_records", "BM_Ours_Append",
     "BM_QStandardItemModel_Append", "cpu", "time", "<=", 1.0),
    ("viewer: refiltering 1M records (peer: QSortFilterProxyModel)", "vrid_records", "BM_Ours_Refilter",
     "BM_QSortFilterProxyModel_Refilter", "real", "time", "<=", 1.0),
    ("store: search for a rare text over 1M records without the text index, ms", "logstore", "BM_Store_Search/search:0/textIndex:0", None,
     "real", "value", "<=", 1000.0),
    ("store: a rare regular expression searched on each row over 1M records (peer: the same text in SQL)", "logstore",
     "BM_Store_RowSearch/search:0", "BM_Store_Search/search:0/textIndex:0", "real", "time", None, None),
    ("store: a rare text searched in text, class and data over 1M records (peer: in the text by SQL)", "logstore",
     "BM_Store_RowSearch/search:1", "BM_Store_Search/search:0/textIndex:0", "real", "time", None, None),
    ("store: ingest, records/s (peer: the same rows straight into SQLite)", "logstore",
     "BM_Store_Ingest/batch:10000/textIndex:0", "BM_RawSqlite_Ingest/batch:10000/textIndex:0",
     "items_per_second", "rate", ">=", 0.8),
    ("viewer ingest at 100k records/s: stored / arrived", "vrid_ingest", "BM_ViewerIngest/4", None,
     "stored_vs_arrival", "value", ">=", 0.95),
    ("viewer ingest: longest event-loop pass, ms", "vrid_ingest", "BM_ViewerIngest/4", None,
     "longest_busy_ms", "value", "<=", 50.0),
    ("viewer ingest: most GUI-thread CPU in one pass, ms", "vrid_ingest", "BM_ViewerIngest/4", None,
     "longest_busy_cpu_ms", "value", "<=", 50.0),
    ("viewer ingest: viewer CPU per record (peer: the broker alone)", "vrid_ingest", "BM_ViewerIngest/4",
     "BM_BrokerAloneIngest/4", "cpu_us_per_record", "time", None, None),
]


def base_name(run_name):
    """The benchmark's name without the suffixes the library adds for its options."""
    return re.sub(r"/(real_time|manual_time|iterations:\d+|repeats:\d+)", "", run_name)


def best_of(entries):
    """The fastest repetition: least wall time (a benchmark timed by CPU is single-threaded)."""
    return min(entries, key=lambda b: b.get("real_time", float("inf")))


def load(results_dir):
    """{program: {benchmark: {"median": entry, "best": entry}}}; a single run stands for both."""
    results = {}
    for file in sorted(os.listdir(results_dir)):
        if not file.endswith(".json"):
            continue
        program = file[: -len(".json")]
        try:
            with open(os.path.join(results_dir, file)) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        medians, repetitions = {}, {}
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            name = base_name(b.get("run_name", b["name"]))
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    medians[name] = b
            else:
                repetitions.setdefault(name, []).append(b)
        # Results written with aggregates alone have no repetitions: their median stands for both.
        results[program] = {
            name: {"median": medians.get(name) or repetitions[name][0],
                   "best": best_of(repetitions[name]) if name in repetitions else medians[name]}
            for name in set(medians) | set(repetitions)
        }
    return results


def measure(entry, what):
    if entry is None:
        return None
    if what == "cpu":
        return entry.get("cpu_time")
    if what == "real":
        return entry.get("real_time")
    if what == "process":  # the calling thread's CPU and the other threads' (counters named *_ns)
        return entry.get("cpu_time", 0) + sum(v for k, v in entry.items() if k.endswith("_ns"))
    return entry.get(what)


def fmt(v):
    if v is None:
        return "—"
    if v == 0 or abs(v) >= 100:
        return f"{v:,.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.3g}"


def unit(entry, what):
    if what in ("cpu", "real", "process"):
        return " " + entry.get("time_unit", "ns") if entry else ""
    return ""


def table(results):
    lines = ["| path | ours | peer | ratio | aim | met |", "|---|---|---|---|---|---|"]
    for path, program, ours, peer, what, kind, op, aim in ROWS:
        runs = results.get(program, {})
        which = "median" if kind == "value" else "best"
        o = runs.get(ours, {}).get(which)
        p = runs.get(peer, {}).get(which) if peer else None
        ov, pv = measure(o, what), measure(p, what)
        ratio = None
        if kind == "value":
            ratio = ov
        elif ov is not None and pv:
            ratio = pv / ov if kind == "speed" else ov / pv
        met = "—"
        if ratio is not None and op is not None:
            met = "yes" if (ratio <= aim if op == "<=" else ratio >= aim) else "no"
        if o is None:
            met = "not run"
        elif peer and p is None:
            met = "peer not run"
        ratio_text = fmt(ratio) if kind == "value" else (f"{ratio:.2f}x" if ratio is not None else "—")
        aim_text = "—" if op is None else (f"{op.replace('<=', '≤').replace('>=', '≥')} {fmt(aim)}" +
                                          ("" if kind == "value" else "x"))
        lines.append(f"| {path} | {fmt(ov)}{unit(o, what) if ov is not None else ''} | "
                     f"{fmt(pv)}{unit(p, what) if pv is not None else ''} | {ratio_text} | {aim_text} | {met} |")
    return "\n".join(lines)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    machine = ""
    if "--machine" in argv:
        machine = argv[argv.index("--machine") + 1]
    print(table(load(argv[1])))
    if machine:
        print(f"\nMeasured on {machine}; the best of the repetitions (medians for the rows without a peer); "
              "ratios of ours to the peer in the same run.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
