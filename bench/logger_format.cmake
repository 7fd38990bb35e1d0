# The peer of this benchmark is the distribution's asynchronous logging library.
find_package(spdlog REQUIRED)
target_link_libraries(bench_logger_format PRIVATE spdlog::spdlog)
