# The reader's second peer: simdjson's DOM parser, from the distribution's package.
find_package(simdjson REQUIRED)
target_link_libraries(bench_json PRIVATE simdjson::simdjson)
