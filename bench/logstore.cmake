# The record store and its peer, SQLite driven directly (the store passes SQLite on).
target_link_libraries(bench_logstore PRIVATE korvane_logstore)
