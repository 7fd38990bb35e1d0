# The PostgreSQL store, its peers (a plain libpq COPY loop, the SQLite store), and the
# test server it starts for itself.
target_link_libraries(bench_pgstore PRIVATE korvane_logstore)
target_include_directories(bench_pgstore PRIVATE ${PROJECT_SOURCE_DIR}/tests/logstore)
